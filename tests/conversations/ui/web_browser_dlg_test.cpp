#include "conversations/ui/web_browser_dlg.h"

#include "controls/web_browser.h"
#include "core/url_opener.h"
#include "platform/ui/webengine_setup.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

[[maybe_unused]] const bool g_webEnginePrepared = [] {
    platform::ui::AddChromiumFlag("--no-sandbox");
    platform::ui::PrepareWebEngine();
    return true;
}();

// A plain browser page (a web panel's kind) inside a window, offscreen.
class WebBrowserDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        m_previousOpener = SetUrlOpener([this](const std::string& address) {
            m_opened.push_back(address);
            return true;
        });
        m_window = std::make_unique<QWidget>();
        m_window->resize(500, 400);
        m_dlg = new WebBrowserDlg(m_window.get());
        m_dlg->resize(500, 400);
        m_window->show();
        WebBrowser* browser = m_dlg->GetBrowser();
        ASSERT_NE(browser, nullptr) << GetWebBrowserError().toStdString();
        m_page = qobject_cast<QWebEngineView*>(browser->GetWidget())->page();
    }
    void TearDown() override
    {
        m_window.reset();
        WebBrowserDlg::SetProgressSink(nullptr);
        GetSessionContext().loginInfo.panelServer.clear();
        SetUrlOpener(m_previousOpener);
    }

    static bool WaitUntil(const std::function<bool()>& done) { return test::RunQtUntil(done); }

    QVariant Evaluate(const QString& script)
    {
        bool done = false;
        QVariant value;
        m_page->runJavaScript(script, [&](const QVariant& result) {
            value = result;
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done; })) << script.toStdString();
        return value;
    }

    // Shows the page and waits until its script has run.
    void Show(const std::string& body)
    {
        m_dlg->ShowHtml("<html><head><title>page</title></head><body>" + body +
                        "<script>document.title='ready';</script></body></html>");
        ASSERT_TRUE(WaitUntil([&] { return m_page->title() == QStringLiteral("ready"); }));
    }

    std::vector<WebBrowserDlg*> Popups() const
    {
        std::vector<WebBrowserDlg*> popups;
        for (WebBrowserDlg* child : m_dlg->findChildren<WebBrowserDlg*>())
            if (child->IsPopup())
                popups.push_back(child);
        return popups;
    }

    std::unique_ptr<QWidget> m_window;
    WebBrowserDlg* m_dlg = nullptr;
    QWebEnginePage* m_page = nullptr;
    std::vector<std::string> m_opened;
    UrlOpener m_previousOpener;
};

TEST_F(WebBrowserDlgTest, ChatAddressPostsItsCommandAndThePageStays)
{
    std::vector<int> posted;
    QObject::connect(m_dlg, &WebBrowserDlg::CommandPosted,
                     [&](int command) { posted.push_back(command); });
    Show("<a id='older' href='chat:7days'>older</a>");
    const std::string before = m_dlg->GetLocation();
    Evaluate(QStringLiteral("document.getElementById('older').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return !posted.empty(); }));
    EXPECT_EQ(posted, std::vector<int>{WebBrowserDlg::kCommand7Days});
    EXPECT_EQ(m_dlg->GetLocation(), before);
    EXPECT_EQ(Evaluate(QStringLiteral("document.getElementById('older') ? 1 : 0")).toInt(), 1);
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(WebBrowserDlgTest, ChatAddressesMapToTheirCommands)
{
    const std::pair<const char*, int> cases[] = {
        {"chat:beginning", 35494}, {"chat:yesterday", 35495}, {"chat:7days", 35496},
        {"chat:30days", 35497},    {"chat:other", 35494},
    };
    for (const auto& [address, command] : cases)
        EXPECT_EQ(WebBrowserDlg::ChatAddressCommand(address), command) << address;
}

TEST_F(WebBrowserDlgTest, ScriptAlertShowsNoBox)
{
    // An alert that showed a box would hold the script until it was closed.
    Show("<script>alert('hello'); confirm('sure?'); prompt('name?');</script>");
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible() && qobject_cast<QDialog*>(widget))
            << widget->metaObject()->className();
}

TEST_F(WebBrowserDlgTest, NewWindowOfAnOutsidePageOpensAPopup)
{
    // The page is not the panel server's: its new window opens in a pop-up of the program.
    GetSessionContext().loginInfo.panelServer = "https://panel.example.com";
    Show("<a id='out' href='http://127.0.0.1:9/popup' target='_blank'>out</a>");
    Evaluate(QStringLiteral("document.getElementById('out').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return !Popups().empty(); }));
    WebBrowserDlg* popup = Popups().front();
    EXPECT_EQ(popup->GetAddress(), "http://127.0.0.1:9/popup");
    EXPECT_TRUE(popup->isWindow());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(m_opened.empty());
    EXPECT_EQ(Popups().size(), 1u) << "one window per request";
}

TEST_F(WebBrowserDlgTest, NewWindowOfAPanelPageOpensOutside)
{
    GetSessionContext().loginInfo.panelServer = "about:";
    Show("<a id='out' href='https://shop.example.com/help page' target='_blank'>out</a>");
    Evaluate(QStringLiteral("document.getElementById('out').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return !m_opened.empty(); }));
    EXPECT_EQ(m_opened, std::vector<std::string>{"https://shop.example.com/helppage"})
        << "opened outside without its blanks";
    EXPECT_TRUE(Popups().empty());
}

// The indicator fills while the page loads and empties when it is done.
TEST_F(WebBrowserDlgTest, LoadProgressReachesTheSinkAndEndsAtZero)
{
    std::vector<int> shown;
    WebBrowserDlg::SetProgressSink([&](int percent) { shown.push_back(percent); });
    Show("<p>loaded</p>");
    ASSERT_TRUE(WaitUntil([&] {
        return std::find(shown.begin(), shown.end(), 100) != shown.end() && shown.back() == 0;
    }));
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_NE(shown[i], shown[i - 1]) << "only changes are shown";
    EXPECT_EQ(m_dlg->GetProgress(), 0);
}

} // namespace
