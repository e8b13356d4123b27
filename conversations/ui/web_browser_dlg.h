#pragma once

// A page that holds one web browser (control 811) and a page text: the main view's web
// panels use it. When no browser can be made (the browser module is missing), the page
// shows why in place of the browser, and every browser operation does nothing. In chat-view
// mode (the message view of a chat window) the page never navigates: a clicked link goes to
// the view. Least form for now: pop-up windows come later. Main thread.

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
    static constexpr int kBrowserId = 811;

    explicit WebBrowserDlg(QWidget* parent = nullptr);
    ~WebBrowserDlg() override;

    // The browser; null when none could be made.
    WebBrowser* GetBrowser() const { return m_browser; }
    // The text that tells why there is no browser; null while there is one.
    QLabel* GetErrorLabel() const { return m_error; }

    // The page text the owner keeps with the page (a panel's HTML).
    const std::string& GetText() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }

    void Navigate(const std::string& address);
    // Reloads the document when there is one.
    void Refresh();
    // The current address; empty without a browser.
    std::string GetLocation() const;
    // Shows the HTML as a new document.
    void ShowHtml(const std::string& html);

    // Chat-view mode: every link the page would open goes to `onLink` instead (nothing
    // without a browser).
    void SetChatView(std::function<void(const std::string& address)> onLink);
    bool IsChatView() const { return m_chatView; }

private:
    WebBrowser* m_browser = nullptr;
    QLabel* m_error = nullptr;
    std::string m_text;
    bool m_chatView = false;
};

} // namespace vexlo
