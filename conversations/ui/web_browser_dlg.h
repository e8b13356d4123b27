#pragma once

// A page that holds one web browser (control 811) and a page text: the message view of
// every chat window, the main view's web panels and the pop-up windows that pages open use
// it. When no browser can be made (the browser module is missing), the page shows why in
// place of the browser, and every browser operation does nothing.
//
// What the browser does on its own: a "chat:" address is never loaded (outside the chat
// view the page posts its owner the command for it, CommandPosted); scripts show no
// message boxes; a page's new window opens outside the program when the page belongs to
// the panel server (or in the chat view), else in a pop-up page of its own, which closes
// when its script closes it; a download a page starts saves no file and is told in a box;
// a page whose engine process ends (a crash) is replaced by a text that says so until a
// page loads again; the load progress goes to the progress sink (the main frame's
// indicator pane); the chat view's right-click menu is its chat window's.
//
// The browser is made when the page is first shown, not before: a page in a tab that was
// never selected or in a chat window that stays hidden keeps the browser engine out of the
// program (it maps some hundred megabytes of libraries and starts its own processes). What
// is asked of the page before that (a document, an address, the chat-view mode) is kept and
// handed to the browser when it is made. Main thread.

#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace vexlo {

class WebBrowser;

class WebBrowserDlg final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTemplateId = 869;
    static constexpr int kPopupTemplateId = 991;
    static constexpr int kBrowserId = 811;
    // The commands of the "chat:" addresses.
    static constexpr int kCommandBeginning = 35494;
    static constexpr int kCommandYesterday = 35495;
    static constexpr int kCommand7Days = 35496;
    static constexpr int kCommand30Days = 35497;

    explicit WebBrowserDlg(QWidget* parent = nullptr, bool popup = false);
    ~WebBrowserDlg() override;

    // The browser; null before the page was first shown and when none could be made.
    WebBrowser* GetBrowser() const { return m_browser; }
    // The text that tells why there is no browser; null while there is one (or none was
    // tried yet).
    QLabel* GetErrorLabel() const { return m_error; }
    // The text shown in place of a page whose engine process ended, until a page loads
    // again; null until one has ended.
    QLabel* GetPageEndedLabel() const { return m_pageEnded; }
    // Makes the browser now when that was not tried yet (the first show does it); the
    // browser, null when none can be made.
    WebBrowser* MakeBrowser();

    // The page text the owner keeps with the page (a panel's HTML).
    const std::string& GetText() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }

    // Stores the address and opens it (nothing for an empty one or without a browser; before
    // the browser is made, it opens the address then).
    void Navigate(const std::string& address);
    const std::string& GetAddress() const { return m_address; }
    // Reloads the document when there is one.
    void Refresh();
    // The current address; empty without a browser.
    std::string GetLocation() const;
    // Shows the HTML as a new document (before the browser is made: once it is).
    void ShowHtml(const std::string& html);

    // Chat-view mode: every link the page would open goes to `onLink` instead (nothing
    // without a browser).
    void SetChatView(std::function<void(const std::string& address)> onLink);
    bool IsChatView() const { return m_chatView; }
    bool IsPopup() const { return m_popup; }
    int GetProgress() const { return m_progress; }

    // The command of a "chat:" address ("beginning", "yesterday", "7days", "30days"; any
    // other the beginning).
    static int ChatAddressCommand(const std::string& address);

    // Where the load progress of every browser page goes (the main frame's indicator);
    // null: nowhere.
    static void SetProgressSink(std::function<void(int percent)> sink);

Q_SIGNALS:
    // A "chat:" address was asked for outside the chat view (posted, so it arrives after
    // the navigation was refused).
    void CommandPosted(int command);
    // The browser was made (at the first show), with what was asked of the page before
    // already handed to it.
    void BrowserMade(WebBrowser* browser);
    // The engine's process that showed the page ended: what was written into the page is
    // gone until a page loads again.
    void PageEnded();

protected:
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    // A page begins to load: one whose process had ended is shown again.
    void OnLoadStarted();

private:
    void OnPageEnded();
    void OnNewWindow(const std::string& requesting, const std::string& address);
    bool OnContextMenu(const QPoint& screen);
    // A page's download was cancelled: the operator is told in a box over this page.
    void OnDownloadRefused(const std::string& name, const std::string& address);

    WebBrowser* m_browser = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_pageEnded = nullptr;
    // The document to show once the browser is made (the last ShowHtml before it, unless a
    // Navigate came later).
    std::string m_pendingHtml;
    bool m_htmlPending = false;
    std::function<void(const std::string& address)> m_onLink;
    std::string m_text;
    std::string m_address;
    bool m_chatView = false;
    bool m_popup = false;
    bool m_titleFollowsPage = false;
    int m_progress = 0;
    bool m_downloadBoxOpen = false;
};

} // namespace vexlo
