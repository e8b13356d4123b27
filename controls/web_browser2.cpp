#include "controls/web_browser2.h"

#include "controls/web_browser_external.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace vexlo {

namespace {

// A text as a script string literal (JSON's quoting is valid script).
QString ScriptString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[...]" without the brackets.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace

CWebBrowser2::CWebBrowser2(QWidget* parent, QObject* bridge, const QString& pageScript)
    : QWebEngineView(parent)
{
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
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) { m_hasDocument = true; });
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

bool CWebBrowser2::IsDocumentWindow(const QObject* window) const
{
    return window && m_hasDocument && window == page();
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
        return new vexlo::CWebBrowser2(parent, bridge, pageScript);
    } catch (...) {
        return nullptr;
    }
}
