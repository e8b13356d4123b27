#pragma once

// The embedded web browser as the program's windows use it. The browser engine is large and
// most starts never need it (the login dialog shows no web page), so the browser lives in a
// module of its own (web_browser2.h, built as "libvexlo_browser.so" beside the program) that
// is loaded when the first browser is made. A window that cannot get a browser shows why
// (GetWebBrowserError) and goes on without it; the log says why once. Main thread.

#include <QString>

#include <QPoint>

#include <functional>
#include <string>

class QObject;
class QPrinter;
class QRect;
class QWidget;

namespace vexlo {

// One browser control: a widget that shows web pages and HTML the program writes. Every
// page it shows gets the program's window.external (web_browser_external.h). The engine
// runs pages in another process, so what the browser does to a document is queued to the
// page and happens in the order it was asked for; a document exists once the first page
// has finished loading.
class WebBrowser
{
public:
    virtual ~WebBrowser() = default;

    // The browser's widget; deleting it frees the browser.
    virtual QWidget* GetWidget() = 0;

    // Makes the browser a visible child window of the parent in the rectangle, with the
    // window name as its title and the control id. False without a parent.
    bool Create(const std::string& windowName, const QRect& rect, QWidget* parent, int id);

    // Opens an address.
    virtual void Navigate(const std::string& url) = 0;
    // The address of the page shown (or being opened).
    virtual std::string GetLocationURL() const = 0;
    // Reloads the page.
    virtual void Refresh() = 0;
    // History and loading.
    virtual bool CanGoBack() const = 0;
    virtual bool CanGoForward() const = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Stop() = 0;

    // Shows the HTML as a new document, whatever the browser showed before (also before it
    // has any document).
    virtual void SetDocument(const std::string& html) = 0;
    // Writes the HTML into the current document, after ResetDocument when `clear` is set;
    // what is written after a reset replaces what the document showed, and later writes
    // add to it. False, and nothing written, when there is no document yet (a reset of a
    // browser that has shown nothing opens "about:blank", so the first write after it
    // fails).
    virtual bool WriteHtml(const std::string& html, bool clear) = 0;
    // Without a document, opens "about:blank"; with one, closes it and opens it again for
    // writing, empty.
    virtual void ResetDocument() = 0;
    // Scrolls the document down by its body's height, so its end comes into view; nothing
    // without a document.
    virtual void ScrollToEnd() = 0;
    // Takes the document's first `count` elements matching the CSS selector out of it (fewer
    // when fewer match); nothing without a document.
    virtual void RemoveElements(const std::string& selector, int count) = 0;
    // Whether a document has been loaded.
    virtual bool HasDocument() const = 0;
    // Whether a page has come to be shown (also one still loading); a first address that
    // turned out a download shows none.
    virtual bool HasShownPage() const = 0;
    // True when the page object is the one whose document this browser shows (a page event
    // tells its window which browser it belongs to).
    virtual bool IsDocumentWindow(const QObject* page) const = 0;
    // A hidden browser lets its document's page go (the engine frees the page's process and
    // memory), or takes it back; true when the engine did. Letting go is refused while the
    // browser is shown or has no document. Taken back, the page loads again (the load
    // events follow): its owner writes the document again.
    virtual bool SetPageDiscarded(bool discarded) = 0;

    // Chat-view mode: the browser never leaves the document the program writes. A link the
    // page would open (in place or in a new window) goes to the handler with its address
    // instead; an empty handler ends the mode. Addresses handed on to be opened (here, in
    // newWindow and openOutside) are fully encoded, as the page wrote them: a "%20" stays
    // one.
    virtual void SetLinkHandler(std::function<void(const std::string& address)> handler) = 0;

    // Looks for the text in the page after its current match (before it, backward) and
    // selects the next one, wrapping at the end; done gets whether there was one.
    virtual void FindText(const QString& text, bool backward, bool matchCase,
                          std::function<void(bool found)> done) = 0;
    // Prints the page on the printer (a PDF printer with a file name gets the file); done
    // gets whether it was printed.
    virtual void Print(QPrinter* printer, std::function<void(bool ok)> done) = 0;
    // What the browser tells its window; each may be empty. Pages never show message boxes
    // (a script's alert, confirm or prompt answers as if dismissed).
    struct Events
    {
        // Before any navigation; true cancels it.
        std::function<bool(const std::string& address)> beforeNavigate;
        // A page asked for a new window (a target or a script): the address of the page
        // that asked and the address to open. Nothing opens unless the window opens it. A
        // web page's request for one of the computer's files (or the engine's own pages)
        // goes to openOutside instead, and so does its request for a page written into a
        // "data:" address (which the engine never opens in a window for a web page).
        std::function<void(const std::string& requesting, const std::string& address)> newWindow;
        // A page asked for an address the browser does not open for it: another program's
        // (mail, calls, any other scheme), or one of the computer's files in a new window
        // of a web page. The browser never hands it to the desktop; the window opens it
        // through the program's checks, and nothing opens without one. In chat-view mode
        // the link handler gets it instead.
        std::function<void(const std::string& address)> openOutside;
        // The page started a download. A page shown in the program saves no file: the
        // download is cancelled, and the window tells the operator the file's name (as the
        // page's server named it) and its address (fully encoded; a "data:" or "blob:" one
        // when the page made the file itself, which holds the file or opens nowhere else).
        std::function<void(const std::string& fileName, const std::string& address)>
            downloadRefused;
        // Load progress in percent (0 to 100).
        std::function<void(int percent)> progress;
        std::function<void(const std::string& title)> titleChanged;
        // The page's script closes its window.
        std::function<void()> windowClosing;
        // The engine's process that showed the page ended before the page did (it crashed,
        // or the system ended it): the browser shows nothing until a page loads again.
        std::function<void()> pageEnded;
        // The right-click menu at a screen position; true when the window showed its own.
        std::function<bool(const QPoint& screen)> contextMenu;
    };
    virtual void SetEvents(Events events) = 0;

    // The browser's editing commands on its page: 12 copy, 17 select all.
    static constexpr int kCommandCopy = 12;
    static constexpr int kCommandSelectAll = 17;
    virtual void ExecCommand(int command) = 0;
};

// Makes a browser as a child of the parent (loading the module the first time); null when
// the module cannot be loaded, and GetWebBrowserError then tells why.
WebBrowser* CreateWebBrowser(QWidget* parent);
// Why no browser could be made, for the window that wanted one; empty while browsers can
// be made.
QString GetWebBrowserError();

// Where the module is looked for: by default "libvexlo_browser.so" beside the program. A
// new path takes effect when no module is loaded yet (a failed load is tried again with
// it).
void SetWebBrowserModulePath(std::string path);
std::string GetWebBrowserModulePath();

// What the module exports, and the version of this interface that host and module must
// share.
inline constexpr int kWebBrowserModuleVersion = 8;
inline constexpr const char* kWebBrowserModuleFile = "libvexlo_browser.so";
extern "C" {
// parent, the object that takes the page's window.external calls (the browser adopts it)
// and the script every page gets before its own.
using CreateWebBrowserFn = WebBrowser* (*)(QWidget* parent, QObject* bridge,
                                           const QString& pageScript);
}
inline constexpr const char* kWebBrowserModuleVersionSymbol = "vexlo_web_browser_module_version";
inline constexpr const char* kCreateWebBrowserSymbol = "vexlo_create_web_browser";

} // namespace vexlo
