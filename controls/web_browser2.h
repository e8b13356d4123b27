#pragma once

// The embedded web browser that windows use to show web pages and HTML they write
// themselves (the chat message view, the visitor map and information pages, web forms, web
// panels). Every page it shows gets the program's window.external (web_browser_external.h).
//
// The engine runs pages in another process, so what the browser does to a document is
// queued to the page and happens in the order it was asked for; a document exists once the
// first page has finished loading. Main thread.

#include <QWebEngineView>

#include <string>

class QRect;
class QWebChannel;
class QWebEnginePage;

namespace vexlo {

class ExternalBridge;

class CWebBrowser2 final : public QWebEngineView
{
    Q_OBJECT

public:
    explicit CWebBrowser2(QWidget* parent = nullptr);
    ~CWebBrowser2() override;

    // Makes the browser a visible child window of the parent in the rectangle, with the
    // window name as its title and the control id. False without a parent.
    bool Create(const std::string& windowName, const QRect& rect, QWidget* parent, int id);

    // Opens an address.
    void Navigate(const std::string& url);
    // The address of the page shown (or being opened).
    std::string GetLocationURL() const;
    // Reloads the page.
    void Refresh();

    // Writes the HTML into the current document, after ResetDocument when `clear` is set;
    // what is written after a reset replaces what the document showed, and later writes
    // add to it. False, and nothing written, when there is no document yet (a reset of a
    // browser that has shown nothing opens "about:blank", so the first write after it
    // fails).
    bool WriteHtml(const std::string& html, bool clear);
    // Without a document, opens "about:blank"; with one, closes it and opens it again for
    // writing, empty.
    void ResetDocument();
    // Scrolls the document down by its body's height, so its end comes into view; nothing
    // without a document.
    void ScrollToEnd();
    // True when the page is the one whose document this browser shows (a page event tells
    // its window which browser it belongs to).
    bool IsDocumentWindow(const QWebEnginePage* window) const;
    // Whether a document has been loaded.
    bool HasDocument() const { return m_hasDocument; }

private:
    void RunScript(const QString& script);

    QWebChannel* m_channel = nullptr;
    ExternalBridge* m_bridge = nullptr;
    bool m_hasDocument = false;
};

} // namespace vexlo
