#pragma once

// The browser control of the browser module (libvexlo_browser.so): the program's
// WebBrowser (web_browser.h) over the web engine's view. The program never links this file;
// it reaches it through CreateWebBrowser, which loads the module. Main thread.

#include "controls/web_browser.h"

#include <QWebEngineView>

#include <functional>
#include <string>

class QWebChannel;

namespace vexlo {

class CWebBrowser2 final : public QWebEngineView, public WebBrowser
{
    Q_OBJECT

public:
    // `bridge` receives the pages' window.external calls (the browser takes it over);
    // `pageScript` runs in every page before its own scripts (none when empty).
    CWebBrowser2(QWidget* parent, QObject* bridge, const QString& pageScript);
    ~CWebBrowser2() override;

    QWidget* GetWidget() override { return this; }
    void Navigate(const std::string& url) override;
    std::string GetLocationURL() const override;
    void Refresh() override;
    bool CanGoBack() const override;
    bool CanGoForward() const override;
    void GoBack() override;
    void GoForward() override;
    void Stop() override;
    void SetDocument(const std::string& html) override;
    bool WriteHtml(const std::string& html, bool clear) override;
    void ResetDocument() override;
    void ScrollToEnd() override;
    void RemoveElements(const std::string& selector, int count) override;
    bool HasDocument() const override { return m_hasDocument; }
    bool HasShownPage() const override;
    bool IsDocumentWindow(const QObject* page) const override;
    bool SetPageDiscarded(bool discarded) override;
    void SetLinkHandler(std::function<void(const std::string& address)> handler) override;
    void FindText(const QString& text, bool backward, bool matchCase,
                  std::function<void(bool found)> done) override;
    void Print(QPrinter* printer, std::function<void(bool ok)> done) override;
    void SetEvents(Events events) override;
    void ExecCommand(int command) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Page;

    void RunScript(const QString& script);
    // An address that the browser does not open for the page (another program's scheme, a
    // file for a web page's new window): to the link handler in chat-view mode, else to the
    // window's openOutside; never to the desktop directly.
    void OpenOutside(const std::string& address);

    QWebChannel* m_channel = nullptr;
    bool m_hasDocument = false;
    std::function<void(const std::string&)> m_linkHandler;
    Events m_events;
};

} // namespace vexlo
