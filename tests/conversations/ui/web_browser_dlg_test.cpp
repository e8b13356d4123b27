#include "conversations/ui/web_browser_dlg.h"

#include "controls/web_browser.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/ui/webengine_setup.h"
#include "server/session_context.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/http_fixture.h"
#include "tests/support/program_end.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/web_page_clicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <sys/types.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

using test::kLinkClickCounter;

// The boxes asked for while it lives, recorded in place of the program's presenter.
class PresentedBoxes final
{
    test::RecordedBoxes m_boxes;

public:
    PresentedBoxes() { SetMessageBoxPresenter(&m_boxes); }
    ~PresentedBoxes() { SetMessageBoxPresenter(nullptr); }
    PresentedBoxes(const PresentedBoxes&) = delete;
    PresentedBoxes& operator=(const PresentedBoxes&) = delete;

    std::vector<MessageBoxRequest>& shown = m_boxes.shown;
};

// "/report" on the server: a file the browser is to download, report.csv.
void RouteReport(test::LocalHttpServer& server)
{
    server.Route("/report", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.headers = {{"Content-Type", "application/octet-stream"},
                         {"Content-Disposition", "attachment; filename=report.csv"}};
        reply.body = "1,2\r\n";
        return reply;
    });
}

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

    QVariant Evaluate(const QString& script) { return test::EvaluateInPage(m_page, script); }

    // Shows the page and waits until its script has run.
    void Show(const std::string& body)
    {
        m_dlg->ShowHtml("<html><head><title>page</title></head><body>" + body +
                        "<script>document.title='ready';</script></body></html>");
        ASSERT_TRUE(WaitUntil([&] { return m_page->title() == QStringLiteral("ready"); }));
    }

    // Clicks the middle of the page's link "l" (a page with kLinkClickCounter) until the link
    // has seen the click.
    void ClickLink()
    {
        test::ClickPageLink(qobject_cast<QWebEngineView*>(m_dlg->GetBrowser()->GetWidget()));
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

// A page's pop-up opens at its own size where the desktop puts it; on a screen smaller than
// that, or placed off the screens, its title bar was out of the operator's reach. It opens
// wholly on the screen.
TEST_F(WebBrowserDlgTest, APopupOpensWhollyOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* name;
        QRect place;
    } cases[] = {
        {"MostlyBeyondTheRightEdge", QRect(area.right() - 20, area.top() + 50, 640, 480)},
        {"FarAway", QRect(area.right() + 9000, area.bottom() + 7000, 640, 480)},
        {"LargerThanTheScreen",
         QRect(area.left() + 10, area.top() + 30, area.width() * 3, area.height() * 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* popup = new WebBrowserDlg(m_dlg, true);
        popup->setGeometry(c.place);
        popup->show();
        QApplication::processEvents();
        const QRect frame = popup->frameGeometry();
        EXPECT_TRUE(area.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        delete popup;
    }
}

TEST_F(WebBrowserDlgTest, NewWindowOfAPanelPageOpensOutside)
{
    GetSessionContext().loginInfo.panelServer = "about:";
    Show("<a id='out' href='https://shop.example.com/help page' target='_blank'>out</a>");
    Evaluate(QStringLiteral("document.getElementById('out').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return !m_opened.empty(); }));
    // The blank is the page's: its link is the encoded address, which opens as it is.
    EXPECT_EQ(m_opened, std::vector<std::string>{"https://shop.example.com/help%20page"});
    EXPECT_TRUE(Popups().empty());
}

// Only the panel server's own pages open their windows in the desktop's browser. The server's
// panel address is written as its administrator typed it, the engine writes the page's
// address in its own way: a page of the panel's own host, port and path is the panel's
// however either is written. A page of another host whose address begins with the same
// letters, or of another port, path or scheme, gets a pop-up of the program.
TEST_F(WebBrowserDlgTest, NewWindowGoesToTheDesktopOnlyFromThePanelServersOwnPages)
{
    struct Case
    {
        const char* panel;
        const char* page;
        bool outside;
    };
    const Case cases[] = {
        {"https://panel.example.com", "https://panel.example.com.other.net/", false},
        {"https://panel.example.com", "https://panel.example.com@other.net/", false},
        {"https://panel.example.com", "https://panel.example.com-other.net/", false},
        {"https://panel.example.com", "https://panel.example.com/tickets/", true},
        {"https://panel.example.com", "https://panel.example.com?list", true},
        {"https://Panel.Example.COM", "https://panel.example.com/tickets/", true},
        {"HTTPS://panel.example.com", "https://panel.example.com/tickets/", true},
        {"https://panel.example.com:443", "https://panel.example.com/tickets/", true},
        {"http://panel.example.com:80/desk", "http://panel.example.com/desk/list", true},
        {"https://panel.example.com/desk/", "https://panel.example.com/desk", true},
        {"https://panel.example.com:8443/", "https://panel.example.com:8443/desk", true},
        {"https://Panel.Example.com:443", "https://panel.example.com:8443/tickets/", false},
        {"https://Panel.Example.com", "https://panel.example.com.other.net/", false},
        {"https://Panel.Example.com", "http://panel.example.com/", false},
        {"https://panel.example.com/desk/", "https://panel.example.com/desktop", false},
        {"https://panel.example.com/Desk", "https://panel.example.com/desk/", false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " " + c.page);
        for (WebBrowserDlg* popup : Popups())
            delete popup;
        m_opened.clear();
        GetSessionContext().loginInfo.panelServer = c.panel;
        const std::string address = "http://127.0.0.1:9/window" + std::to_string(++number);
        const QString title = QStringLiteral("ready%1").arg(number);
        m_page->setHtml(QStringLiteral("<html><body><script>document.title='%1';</script>"
                                       "</body></html>")
                            .arg(title),
                        QUrl(QString::fromLatin1(c.page)));
        ASSERT_TRUE(WaitUntil([&] { return m_page->title() == title; }));
        ASSERT_EQ(m_page->url().host(), QUrl(QString::fromLatin1(c.page)).host());
        Evaluate(QStringLiteral("window.open('%1'); 1").arg(QString::fromStdString(address)));
        ASSERT_TRUE(WaitUntil([&] { return !m_opened.empty() || !Popups().empty(); }));
        if (c.outside) {
            EXPECT_EQ(m_opened, std::vector<std::string>{address});
            EXPECT_TRUE(Popups().empty());
        } else {
            EXPECT_TRUE(m_opened.empty());
            ASSERT_EQ(Popups().size(), 1u);
            EXPECT_EQ(Popups().front()->GetAddress(), address);
        }
    }
}

// A link of another program's scheme in a web page, clicked by the operator: a mail address
// opens through the program's opener; any other scheme is refused with a box saying why,
// never handed to the desktop as it is.
TEST_F(WebBrowserDlgTest, OtherProgramsLinksGoThroughTheProgramsOpener)
{
    struct Boxes final : MessageBoxPresenter
    {
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return IDOK;
        }
        std::vector<std::string> texts;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    struct Case
    {
        std::string href;
        std::vector<std::string> opened;
        std::vector<std::string> boxes;
    };
    const std::string refused = "ssh://root@example.com/%0Arm%20-rf";
    const Case cases[] = {
        {"mailto:help@example.com?subject=a%20b", {"mailto:help@example.com?subject=a%20b"}, {}},
        {refused,
         {},
         {FormatResString2(61521, FormatResString(61011, IsolateText(refused)),
                           LoadResString(61523))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        m_opened.clear();
        boxes.texts.clear();
        // The page before this one is "ready" too: it stops being so first.
        Evaluate(QStringLiteral("document.title = 'replaced'; 1"));
        ASSERT_TRUE(WaitUntil([&] { return m_page->title() == QStringLiteral("replaced"); }));
        Show("<a id='l' href='" + c.href +
             "' style='display:block;width:100%;height:200px'>link</a>" + kLinkClickCounter);
        ClickLink();
        ASSERT_TRUE(WaitUntil([&] { return m_opened.size() + boxes.texts.size() > 0; }));
        EXPECT_EQ(m_opened, c.opened);
        EXPECT_EQ(boxes.texts, c.boxes);
        EXPECT_TRUE(Popups().empty());
    }
    SetMessageBoxPresenter(nullptr);
}

// An outside page's window for one of the computer's files opens no pop-up showing the
// file: the program's opener refuses the address and the box says why.
TEST_F(WebBrowserDlgTest, NewWindowForAFileOpensNoPopupAndIsTold)
{
    struct Boxes final : MessageBoxPresenter
    {
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return IDOK;
        }
        std::vector<std::string> texts;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    GetSessionContext().loginInfo.panelServer = "https://panel.example.com";
    const std::string file = "file:///etc/passwd";
    Show("<script>window.open('" + file + "');</script>");
    ASSERT_TRUE(WaitUntil([&] { return !boxes.texts.empty() || !Popups().empty(); }));
    EXPECT_TRUE(Popups().empty());
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{FormatResString2(
                  61521, FormatResString(61011, IsolateText(file)), LoadResString(61523))});
    EXPECT_TRUE(m_opened.empty());
    SetMessageBoxPresenter(nullptr);
}

// A download a page starts saves no file, and the operator is told in a box over that page
// (no other page's: the pages share the engine's profile), naming the file as the engine
// named it and the address, both as text; for a file the page made itself the address is the
// page's (the file's own holds the whole file). Outside text rides in the server's file name and in
// the address.
TEST_F(WebBrowserDlgTest, ADownloadIsToldInABoxOverItsPage)
{
    PresentedBoxes boxes;
    auto* other = new WebBrowserDlg(m_window.get());
    ASSERT_NE(other->MakeBrowser(), nullptr);
    std::vector<std::string> names; // as the engine named each download
    const auto named =
        QObject::connect(m_page->profile(), &QWebEngineProfile::downloadRequested, m_page,
                         [&](QWebEngineDownloadRequest* download) {
                             names.push_back(download->suggestedFileName().toStdString());
                         });
    test::LocalHttpServer server;
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const std::string encoded =
            QUrl::toPercentEncoding(QByteArray::fromStdString(row.text)).toStdString();
        server.Route("/report", [encoded](const test::HttpRequest&) {
            test::HttpReply reply;
            reply.headers = {{"Content-Type", "application/octet-stream"},
                             {"Content-Disposition", "attachment; filename*=UTF-8''" + encoded}};
            reply.body = "1,2\r\n";
            return reply;
        });
        const std::string address = server.Url("/report?q=" + encoded);
        boxes.shown.clear();
        names.clear();
        // (A title the page sets while it leaves is not taken: no Show here.)
        m_dlg->ShowHtml("<html><body><p id='mark'>page</p><script>location = '" + address +
                        "';</script></body></html>");
        ASSERT_TRUE(WaitUntil([&] { return !boxes.shown.empty(); }));
        ASSERT_EQ(names.size(), 1u);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text,
                  FormatResString2(61586, IsolateText(names[0]), IsolateText(address)));
        EXPECT_EQ(boxes.shown[0].parent, static_cast<void*>(m_dlg));
        EXPECT_TRUE(boxes.shown[0].error);
        EXPECT_TRUE(Evaluate(QStringLiteral("document.getElementById('mark') !== null")).toBool())
            << "the page stays";
    }

    // A file the page made itself: a served page is named by its address; a page the program
    // wrote itself ("about:blank") has none a web browser could open, and the box names none.
    const std::string madeFile = "<a id='d' download='made.csv' href='data:text/csv,1,2'>file</a>"
                                 "<script>document.getElementById('d').click();</script>";
    server.Route("/page", [madeFile](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.headers = {{"Content-Type", "text/html"}};
        reply.body = "<html><body>" + madeFile + "</body></html>";
        return reply;
    });
    const std::string served = server.Url("/page");
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "written by the program" : "served");
        boxes.shown.clear();
        names.clear();
        if (written)
            Show(madeFile);
        else
            m_dlg->Navigate(served);
        ASSERT_TRUE(WaitUntil([&] { return !boxes.shown.empty(); }));
        ASSERT_EQ(names.size(), 1u);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text,
                  written ? FormatResString(61690, IsolateText(names[0]))
                          : FormatResString2(61586, IsolateText(names[0]), IsolateText(served)));
        EXPECT_EQ(boxes.shown[0].parent, static_cast<void*>(m_dlg));
    }
    QObject::disconnect(named);
}

// A page whose engine process ends (a crash; here the test ends it) is replaced by a text
// that says so, instead of an empty page with no reason; the operator's reload brings the
// page back and the text goes.
TEST_F(WebBrowserDlgTest, APageWhoseProcessEndsIsToldUntilItLoadsAgain)
{
    Show("<p>panel</p>");
    QWidget* view = m_dlg->GetBrowser()->GetWidget();
    EXPECT_EQ(m_dlg->GetPageEndedLabel(), nullptr);
    const qint64 pid = m_page->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return m_dlg->GetPageEndedLabel() && m_dlg->GetPageEndedLabel()->isVisible(); }));
    EXPECT_EQ(m_dlg->GetPageEndedLabel()->text().toStdString(), LoadResString(61587));
    EXPECT_FALSE(view->isVisible());

    m_dlg->GetBrowser()->Refresh();
    ASSERT_TRUE(WaitUntil([&] { return view->isVisible(); }));
    EXPECT_FALSE(m_dlg->GetPageEndedLabel()->isVisible());
    EXPECT_TRUE(WaitUntil([&] {
        return Evaluate(QStringLiteral("document.body ? document.body.innerText : ''"))
                   .toString()
                   .trimmed() == QStringLiteral("panel");
    }));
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

// Shows a page, closes its window and ends as every test program ends; then names, on
// stderr, the web engine's threads still running. 0 when none is left, 3 when some are, 2
// when no page could be shown.
VEXLO_CHILD_ROLE(ShowAPageAndEnd)
{
    test::EnsureQApplication();
    {
        QWidget window;
        auto* dlg = new WebBrowserDlg(&window);
        window.show();
        if (!dlg->GetBrowser())
            return 2;
        QWebEnginePage* page =
            qobject_cast<QWebEngineView*>(dlg->GetBrowser()->GetWidget())->page();
        dlg->ShowHtml("<html><head><title>page</title></head><body>"
                      "<script>document.title='ready';</script></body></html>");
        if (!test::RunQtUntil([&] { return page->title() == QStringLiteral("ready"); }))
            return 2;
    }
    test::RunProgramEndSteps();
    // The engine's own threads, which its end stops and joins: its input and output, the
    // drawing, the page's compositor. (The workers of its task pool are only told to run
    // nothing more; they stay, idle, as they do when the engine's own browser ends.)
    const QStringList engineThreads = {
        QStringLiteral("Chrome_"),
        QStringLiteral("VizCompositor"),
        QStringLiteral("CompositorTile"),
    };
    int left = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        for (const QString& prefix : engineThreads) {
            if (name.startsWith(prefix)) {
                std::fprintf(stderr, "still running at the end: %s\n", qPrintable(name));
                ++left;
                break;
            }
        }
    }
    return left == 0 ? 0 : 3;
}

// A test program that showed a page ends the web engine, and the threads it runs, before
// the exit destroys the objects those threads use; still running, they corrupted the heap
// at the exit now and then.
TEST(WebBrowserDlgTestProgram, TheEnginesThreadsEndBeforeTheExit)
{
    test::ChildProcess child("ShowAPageAndEnd");
    EXPECT_EQ(child.Wait(60000), 0);
}

} // namespace

// A page that cannot be shown (an untrusted certificate, a name that does not resolve, a
// server that asks for a login) leaves a text in the window that names why, never a blank
// page, and a certificate the engine does not trust never shows the server's page.
TEST_F(WebBrowserDlgTest, APageThatFailsToLoadSaysWhyInItsWindow)
{
    test::TempDir folder;
    test::TestCa ca(folder.path());
    test::LocalHttpServer https(ca.Issue({"localhost", "127.0.0.1"}));
    https.Route("/p", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.headers = {{"Content-Type", "text/html"}};
        reply.body = "<html><body>server page</body></html>";
        return reply;
    });
    test::LocalHttpServer plain;
    plain.Route("/login", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.status = 401;
        reply.reason = "Unauthorized";
        reply.headers = {{"WWW-Authenticate", "Basic realm=\"desk\""},
                         {"Content-Type", "text/html"}};
        reply.body = "<html><body>login needed</body></html>";
        return reply;
    });
    // A loopback port nothing listens on any more.
    const int closedPort = test::UnusedLoopbackPort();
    const std::pair<std::string, const char*> cases[] = {
        {https.Url("/p"), "ERR_CERT_AUTHORITY_INVALID"},
        {"http://no-such-host.invalid/", "ERR_NAME_NOT_RESOLVED"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "ERR_CONNECTION_REFUSED"},
        {plain.Url("/login"), "ERR_"},
    };
    for (const auto& [address, reason] : cases) {
        SCOPED_TRACE(address);
        bool finished = false;
        bool loaded = true;
        const auto connection =
            QObject::connect(m_page, &QWebEnginePage::loadFinished, [&](bool ok) {
                finished = true;
                loaded = ok;
            });
        m_dlg->Navigate(address);
        ASSERT_TRUE(WaitUntil([&] { return finished; }));
        QObject::disconnect(connection);
        EXPECT_FALSE(loaded);
        QString text;
        EXPECT_TRUE(WaitUntil([&] {
            text =
                Evaluate(QStringLiteral("document.body ? document.body.innerText : ''")).toString();
            return text.contains(QLatin1String(reason));
        })) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("server page"))) << text.toStdString();
    }
    EXPECT_TRUE(Popups().empty());
}

// A link that opens a file in a new window: the refused download is told over the page that
// asked for it, and the pop-up made for the window goes, instead of staying empty behind the
// box.
TEST_F(WebBrowserDlgTest, ADownloadInANewWindowLeavesNoEmptyPopup)
{
    PresentedBoxes boxes;
    GetSessionContext().loginInfo.panelServer = "https://panel.example.com";
    test::LocalHttpServer server;
    RouteReport(server);
    const std::string address = server.Url("/report");
    Show("<a id='d' href='" + address + "' target='_blank'>report</a>");
    Evaluate(QStringLiteral("document.getElementById('d').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return !boxes.shown.empty(); }));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              FormatResString2(61586, IsolateText("report.csv"), IsolateText(address)));
    EXPECT_EQ(boxes.shown[0].parent, static_cast<void*>(m_dlg));
    EXPECT_TRUE(WaitUntil([&] { return Popups().empty(); }));
    EXPECT_TRUE(m_opened.empty());
}

// The operator downloads from a pop-up whose page is shown but still loading (a picture of
// it has not come yet): the refused download is told over the pop-up, which stays with its
// page; only a pop-up that never showed a page goes.
TEST_F(WebBrowserDlgTest, ADownloadFromAPopupStillLoadingItsPageLeavesThePopup)
{
    PresentedBoxes boxes;
    GetSessionContext().loginInfo.panelServer = "https://panel.example.com";
    // The picture's server answers only when the test lets it.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    test::LocalHttpServer slow;
    slow.Route("/picture", [released](const test::HttpRequest&) {
        released.wait();
        test::HttpReply reply;
        reply.headers = {{"Content-Type", "image/gif"}};
        return reply;
    });
    struct Release
    {
        std::promise<void>& promise;
        ~Release() { promise.set_value(); }
    } releaseAtEnd{release};
    test::LocalHttpServer server;
    RouteReport(server);
    const std::string report = server.Url("/report");
    const std::string picture = slow.Url("/picture");
    server.Route("/page", [report, picture](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.headers = {{"Content-Type", "text/html"}};
        reply.body = "<html><body><p id='mark'>pop-up page</p><img src='" + picture +
                     "'><a id='d' href='" + report +
                     "'>report</a><script>document.title='shown';</script></body></html>";
        return reply;
    });
    Show("<a id='out' href='" + server.Url("/page") + "' target='_blank'>out</a>");
    Evaluate(QStringLiteral("document.getElementById('out').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return !Popups().empty(); }));
    QPointer<WebBrowserDlg> popup = Popups().front();
    QWebEnginePage* popupPage =
        qobject_cast<QWebEngineView*>(popup->GetBrowser()->GetWidget())->page();
    ASSERT_TRUE(WaitUntil([&] { return popupPage->title() == QStringLiteral("shown"); }));
    test::EvaluateInPage(popupPage, QStringLiteral("document.getElementById('d').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return !boxes.shown.empty(); }));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              FormatResString2(61586, IsolateText("report.csv"), IsolateText(report)));
    EXPECT_EQ(boxes.shown[0].parent, static_cast<void*>(popup.data()));
    // Given the turns a queued close would take.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_FALSE(popup.isNull()) << "the pop-up stays";
    ASSERT_TRUE(popup->isVisible()) << "the pop-up stays";
    EXPECT_TRUE(
        test::EvaluateInPage(popupPage, QStringLiteral("document.getElementById('mark') !== null"))
            .toBool());
}
