#include "controls/web_browser2.h"

#include "controls/web_browser_external.h"
#include "platform/ui/dialog_items.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>
#include <QUrl>
#include <QWebChannel>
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

CWebBrowser2::CWebBrowser2(QWidget* parent) : QWebEngineView(parent)
{
    // Every page of this browser reaches the external object through its own channel; the
    // channel and the script live in the page's main world, where the page's scripts run.
    m_bridge = new ExternalBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QString::fromLatin1(ExternalBridge::kChannelObjectName), m_bridge);
    page()->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    const QString source = ExternalBridge::PageScript();
    if (!source.isEmpty()) {
        QWebEngineScript script;
        script.setName(QStringLiteral("vexlo-external"));
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        page()->scripts().insert(script);
    }
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) { m_hasDocument = true; });
}

CWebBrowser2::~CWebBrowser2() = default;

bool CWebBrowser2::Create(const std::string& windowName, const QRect& rect, QWidget* parent, int id)
{
    if (!parent)
        return false;
    if (parent != parentWidget())
        setParent(parent);
    setWindowTitle(QString::fromStdString(windowName));
    platform::ui::SetDlgCtrlID(this, id);
    setGeometry(rect);
    show();
    return true;
}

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

bool CWebBrowser2::IsDocumentWindow(const QWebEnginePage* window) const
{
    return window && m_hasDocument && window == page();
}

void CWebBrowser2::RunScript(const QString& script)
{
    page()->runJavaScript(script, QWebEngineScript::MainWorld);
}

} // namespace vexlo
