#include "controls/web_browser.h"

#include "controls/web_browser_external.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/webengine_setup.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"
#include "tests/support/web_page_clicks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

using test::kLinkClickCounter;

// The engine must know before the QApplication exists that it shares OpenGL contexts, and
// Chromium's sandbox cannot run here (tests often run as root in containers).
[[maybe_unused]] const bool g_webEnginePrepared = [] {
    platform::ui::AddChromiumFlag("--no-sandbox");
    platform::ui::PrepareWebEngine();
    return true;
}();

// Guards every wait on the engine against a hang; pages normally answer in milliseconds.
constexpr int kGuardMs = 30000;

bool WaitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < kGuardMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// The external object of the test: the program's names, and a record of every call.
class RecordingExternal final : public ExternalDispatch
{
public:
    struct Call
    {
        std::int32_t id;
        QVariantList args;
        bool onMainThread;
    };

    std::int32_t GetIDsOfNames(std::span<const std::string> names,
                               std::span<std::int32_t> ids) override
    {
        return m_names.GetIDsOfNames(names, ids);
    }
    std::int32_t Invoke(std::int32_t dispId, const QVariantList& args, QVariant* result) override
    {
        calls.push_back({dispId, args, qApp && QThread::currentThread() == qApp->thread()});
        return m_names.Invoke(dispId, args, result);
    }

    std::vector<Call> calls;

private:
    CImpIDispatch m_names;
};

class WebBrowserTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        SetExternalDispatch(&m_external);
        m_browser = MakeBrowser(nullptr);
        ASSERT_NE(m_browser, nullptr) << GetWebBrowserError().toStdString();
        m_widget.reset(m_browser->GetWidget());
        m_view = qobject_cast<QWebEngineView*>(m_widget.get());
        ASSERT_NE(m_view, nullptr);
        m_widget->resize(400, 300);
        m_widget->show();
        QObject::connect(m_view, &QWebEngineView::loadFinished, [this](bool) { ++m_loads; });
    }
    void TearDown() override
    {
        m_widget.reset();
        SetExternalDispatch(nullptr);
    }

    // A browser from the module that the program loads (copied beside the test program).
    static WebBrowser* MakeBrowser(QWidget* parent) { return CreateWebBrowser(parent); }

    // Opens "about:blank" the way a window does before it writes its first page.
    void OpenBlank()
    {
        m_browser->ResetDocument();
        ASSERT_TRUE(WaitUntil([this] { return m_loads > 0; }));
        ASSERT_TRUE(m_browser->HasDocument());
    }

    // The value of a script run in the page after everything asked for before it.
    QVariant Evaluate(const QString& script)
    {
        return test::EvaluateInPage(m_view->page(), script);
    }

    std::string WriteFile(const std::string& name, const std::string& html)
    {
        const std::string path = (m_dir.path() / name).string();
        std::ofstream(path) << html;
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
    }

    // Clicks the middle of the page's link "l" (a page with kLinkClickCounter) until the link
    // has seen the click.
    void ClickLink() { test::ClickPageLink(m_view); }

    RecordingExternal m_external;
    std::unique_ptr<QWidget> m_widget;
    WebBrowser* m_browser = nullptr; // m_widget's
    QWebEngineView* m_view = nullptr;
    int m_loads = 0;
    test::TempDir m_dir;
};

TEST_F(WebBrowserTest, FirstWriteWithClearOpensBlankAndFails)
{
    EXPECT_FALSE(m_browser->HasDocument());
    EXPECT_FALSE(m_browser->WriteHtml("<p>lost</p>", true));
    ASSERT_TRUE(WaitUntil([this] { return m_loads > 0; }));
    EXPECT_EQ(m_browser->GetLocationURL(), "about:blank");
    EXPECT_EQ(Evaluate(QStringLiteral("document.body.innerText")).toString(), QString());
}

TEST_F(WebBrowserTest, WritesAddUpAndAClearingWriteReplacesThem)
{
    OpenBlank();
    EXPECT_TRUE(m_browser->WriteHtml("<p id='one'>one &amp; \"quoted\" 'text'</p>", true));
    EXPECT_TRUE(m_browser->WriteHtml("<p id='two'>two\n\u2028ü</p>", false));
    EXPECT_EQ(Evaluate(QStringLiteral("document.querySelectorAll('p').length")).toInt(), 2);
    EXPECT_EQ(Evaluate(QStringLiteral("document.getElementById('one').textContent")).toString(),
              QStringLiteral("one & \"quoted\" 'text'"));
    EXPECT_EQ(Evaluate(QStringLiteral("document.getElementById('two').textContent")).toString(),
              QString::fromUtf8("two\n\u2028ü"));

    EXPECT_TRUE(m_browser->WriteHtml("<p id='three'>three</p>", true));
    EXPECT_EQ(Evaluate(QStringLiteral("Array.from(document.querySelectorAll('p'))"
                                      ".map(function (p) { return p.id; }).join()"))
                  .toString(),
              QStringLiteral("three"));
}

TEST_F(WebBrowserTest, ScrollToEndBringsTheLastLineIntoView)
{
    m_browser->ScrollToEnd(); // no document: nothing to do
    OpenBlank();
    ASSERT_TRUE(m_browser->WriteHtml("<body style='margin:0'>"
                                     "<div style='height:5000px'>tall</div><p id='end'>end</p>",
                                     true));
    EXPECT_EQ(Evaluate(QStringLiteral("window.scrollY")).toInt(), 0);
    m_browser->ScrollToEnd();
    EXPECT_TRUE(Evaluate(QStringLiteral("window.scrollY > 0 && window.scrollY + window.innerHeight"
                                        " >= document.documentElement.scrollHeight - 1"))
                    .toBool());
}

TEST_F(WebBrowserTest, ReportsTheAddressOfThePageShown)
{
    const std::string url = WriteFile("page.html", "<html><body>page</body></html>");
    m_browser->Navigate(url);
    ASSERT_TRUE(WaitUntil([this] { return m_loads > 0; }));
    EXPECT_EQ(m_browser->GetLocationURL(), url);
    EXPECT_EQ(Evaluate(QStringLiteral("document.body.textContent")).toString(),
              QStringLiteral("page"));
}

TEST_F(WebBrowserTest, EveryExternalNameReachesTheProgramWithItsArguments)
{
    // The page calls while it is still loading, before the channel is up, and an unknown
    // name (and a name in the wrong case) in between.
    const std::string url = WriteFile("external.html", R"(<html><body><script>
        var results = [];
        results.push(window.external.CB_IsOurCustomBrowser());
        window.external.CB_Close();
        window.external.CB_CustomFunction('name');
        try { window.external.cb_close(); } catch (e) {}
        try { window.external.CB_Unknown(1); } catch (e) {}
        window.external.CB_CustomFunctionWithParams('name', 'a', 2, true);
        window.external.CB_OpenWindow('https://example.com/', 640, 480);
        window.external.CB_ShowModalDialog('dialog.html');
        window.external.CB_ShowModelessDialog('panel.html', 'x');
        var ready = true;
    </script></body></html>)");
    m_browser->Navigate(url);
    ASSERT_TRUE(WaitUntil([this] { return m_external.calls.size() >= 7; }));
    // Whatever else might come in arrives in order behind a last round trip.
    EXPECT_EQ(Evaluate(QStringLiteral("typeof window.external.CB_Unknown")).toString(),
              QStringLiteral("undefined"));

    ASSERT_EQ(m_external.calls.size(), 7u);
    const std::vector<std::pair<std::int32_t, QVariantList>> expected = {
        {1, {}},
        {2, {}},
        {3, {QStringLiteral("name")}},
        {4, {QStringLiteral("name"), QStringLiteral("a"), 2, true}},
        {5, {QStringLiteral("https://example.com/"), 640, 480}},
        {6, {QStringLiteral("dialog.html")}},
        {7, {QStringLiteral("panel.html"), QStringLiteral("x")}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_external.calls[i].id, expected[i].first) << i;
        ASSERT_EQ(m_external.calls[i].args.size(), expected[i].second.size()) << i;
        for (qsizetype a = 0; a < expected[i].second.size(); ++a)
            EXPECT_EQ(m_external.calls[i].args[a].toString(), expected[i].second[a].toString())
                << i << "/" << a;
        EXPECT_TRUE(m_external.calls[i].onMainThread) << i;
    }
    // The calls give the page nothing back and raise no error.
    EXPECT_TRUE(Evaluate(QStringLiteral("ready && results[0] === undefined")).toBool());
}

TEST_F(WebBrowserTest, ExternalSurvivesADocumentRewrite)
{
    OpenBlank();
    ASSERT_TRUE(m_browser->WriteHtml(
        "<script>window.external.CB_CustomFunction('written', 1)</script>", true));
    ASSERT_TRUE(WaitUntil([this] { return !m_external.calls.empty(); }));
    EXPECT_EQ(m_external.calls[0].id, 3);
    EXPECT_EQ(m_external.calls[0].args.value(0).toString(), QStringLiteral("written"));
}

TEST_F(WebBrowserTest, DocumentWindowIsOnlyThisBrowsersPage)
{
    EXPECT_FALSE(m_browser->IsDocumentWindow(m_view->page())); // nothing shown yet
    OpenBlank();
    std::unique_ptr<QWidget> other(MakeBrowser(nullptr)->GetWidget());
    EXPECT_TRUE(m_browser->IsDocumentWindow(m_view->page()));
    EXPECT_FALSE(m_browser->IsDocumentWindow(qobject_cast<QWebEngineView*>(other.get())->page()));
    EXPECT_FALSE(m_browser->IsDocumentWindow(nullptr));
}

TEST_F(WebBrowserTest, CreateMakesAVisibleChildWithTheControlId)
{
    QWidget parent;
    parent.resize(500, 400);
    parent.show();
    WebBrowser* browser = MakeBrowser(nullptr);
    ASSERT_TRUE(browser->Create("view", QRect(10, 20, 300, 200), &parent, 4711));
    QWidget* widget = browser->GetWidget();
    EXPECT_EQ(widget->parentWidget(), &parent);
    EXPECT_EQ(widget->geometry(), QRect(10, 20, 300, 200));
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(platform::ui::GetDlgCtrlID(widget), 4711);
    WebBrowser* orphan = MakeBrowser(nullptr);
    std::unique_ptr<QWidget> orphanWidget(orphan->GetWidget());
    EXPECT_FALSE(orphan->Create("none", QRect(), nullptr, 1));
}

// Stands in for the desktop's opener of one scheme: whatever the engine hands to the desktop
// on its own arrives here.
class DesktopOpener final : public QObject
{
    Q_OBJECT

public:
    explicit DesktopOpener(const QString& scheme) : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~DesktopOpener() override { QDesktopServices::unsetUrlHandler(m_scheme); }

    std::vector<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }

private:
    QString m_scheme;
};

// A link of another program's scheme, clicked by the operator in a web panel or in the chat
// view, in place or into a new window: the window gets the address as written (the link
// handler in the chat view, openOutside elsewhere) and the desktop gets nothing from the
// engine itself.
TEST_F(WebBrowserTest, OtherProgramsLinksGoToTheWindowNeverStraightToTheDesktop)
{
    struct Case
    {
        const char* name;
        bool chatView;
        const char* target;
    };
    const Case cases[] = {
        {"panel, in place", false, "_self"},
        {"panel, new window", false, "_blank"},
        {"chat view, in place", true, "_self"},
        {"chat view, new window", true, "_blank"},
    };
    const std::string address = "vexlotest:run%20this%0D%0Anow";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopOpener desktop(QStringLiteral("vexlotest"));
        std::vector<std::string> linked;
        std::vector<std::string> outside;
        std::vector<std::string> windows;
        WebBrowser::Events events;
        events.openOutside = [&](const std::string& a) { outside.push_back(a); };
        events.newWindow = [&](const std::string&, const std::string& a) { windows.push_back(a); };
        m_browser->SetEvents(std::move(events));
        if (c.chatView)
            m_browser->SetLinkHandler([&](const std::string& a) { linked.push_back(a); });
        else
            m_browser->SetLinkHandler(nullptr);
        const int loads = m_loads;
        m_browser->SetDocument(std::string("<html><body style='margin:0'><a id='l' target='") +
                               c.target + "' href='" + address +
                               "' style='display:block;width:100%;height:200px'>link</a>" +
                               kLinkClickCounter + "</body></html>");
        ASSERT_TRUE(WaitUntil([&] { return m_loads > loads; }));
        // The page has been laid out and takes input once it answers.
        ASSERT_EQ(Evaluate(QStringLiteral("document.getElementById('l').offsetHeight")).toInt(),
                  200);
        ClickLink();
        ASSERT_TRUE(WaitUntil([&] {
            return linked.size() + outside.size() + windows.size() + desktop.opened.size() > 0;
        }));
        // Anything else on its way arrives behind a last round trip.
        Evaluate(QStringLiteral("1"));

        EXPECT_TRUE(desktop.opened.empty());
        EXPECT_TRUE(windows.empty());
        const std::vector<std::string> expected{address};
        EXPECT_EQ(c.chatView ? linked : outside, expected);
        EXPECT_TRUE((c.chatView ? outside : linked).empty());
    }
    m_browser->SetLinkHandler(nullptr);
}

// A web page asks for a new window on one of the computer's files (by script, or by a link
// the operator clicks): no window opens it; the address goes to openOutside, whose opener
// refuses it and says why. Web addresses still get their window, and so do a local page's
// files. A page the web page wrote into a "data:" address, which the engine never opens in
// a window for a web page, gets no window of the program's either.
TEST_F(WebBrowserTest, WebPagesGetNoWindowForTheComputersFiles)
{
    struct Case
    {
        const char* name;
        bool localPage;
        bool click;
        std::string address;
        bool window;
    };
    const Case cases[] = {
        {"script", false, false, "file:///etc/passwd", false},
        {"clicked link", false, true, "file:///etc/hostname", false},
        {"web address", false, false, "https://example.com/x", true},
        {"local page", true, false, "file:///etc/hostname", true},
        {"data page clicked", false, true, "data:text/html,%3Cb%3Esign%20in%3C/b%3E", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> windows;
        std::vector<std::string> outside;
        WebBrowser::Events events;
        events.openOutside = [&](const std::string& a) { outside.push_back(a); };
        events.newWindow = [&](const std::string&, const std::string& a) { windows.push_back(a); };
        m_browser->SetEvents(std::move(events));
        const std::string opener =
            c.click
                ? "<a id='l' target='_blank' href='" + c.address +
                      "' style='display:block;width:100%;height:200px'>link</a>" + kLinkClickCounter
                : "<script>window.open('" + c.address + "');</script>";
        const std::string html = "<html><body style='margin:0'>" + opener + "</body></html>";
        const int loads = m_loads;
        if (c.localPage)
            m_browser->Navigate(WriteFile("opener.html", html));
        else
            m_browser->SetDocument(html);
        ASSERT_TRUE(WaitUntil([&] { return m_loads > loads; }));
        if (c.click)
            ClickLink();
        ASSERT_TRUE(WaitUntil([&] { return windows.size() + outside.size() > 0; }));
        // Anything else on its way arrives behind a last round trip.
        Evaluate(QStringLiteral("1"));

        const std::vector<std::string> expected{c.address};
        EXPECT_EQ(c.window ? windows : outside, expected);
        EXPECT_TRUE((c.window ? outside : windows).empty());
    }
}

// A page's script asks for windows in a loop that are never sent anywhere (or that it closes
// again): the browser does not keep a hidden page for each of them as long as it lives, and
// the windows the page or the operator opens afterwards still reach the window.
TEST_F(WebBrowserTest, WindowsAPageNeverSendsAnywhereAreNotKept)
{
    struct Case
    {
        const char* name;
        const char* open; // one window, by script
        int mostKept;
    };
    const Case cases[] = {
        {"closed again", "window.open('').close()", 0},
        {"blank", "window.open('')", 8},
        {"blank, named", "window.open('', 'w' + i)", 8},
    };
    const std::string last = "https://example.com/last";
    const std::string clicked = "https://example.com/clicked";
    // The hidden pages that wait for the address of a window the page asked for.
    // The browser is new to this test; the cases follow each other in it.
    const auto waiting = [this] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int count = 0;
        for (const auto* page : m_view->findChildren<QWebEnginePage*>(Qt::FindDirectChildrenOnly))
            if (page != m_view->page())
                ++count;
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> windows;
        WebBrowser::Events events;
        events.newWindow = [&](const std::string&, const std::string& a) { windows.push_back(a); };
        m_browser->SetEvents(std::move(events));
        const int loads = m_loads;
        m_browser->SetDocument(
            std::string("<html><body style='margin:0'><a id='l' target='_blank' href='") + clicked +
            "' style='display:block;width:100%;height:200px'>link</a>" + kLinkClickCounter +
            "<script>for (var i = 0; i < 100; ++i) " + c.open + "; window.open('" + last +
            "');</script></body></html>");
        ASSERT_TRUE(WaitUntil([&] { return m_loads > loads; }));
        // The last window is asked for after all the others.
        ASSERT_TRUE(WaitUntil([&] { return !windows.empty() && windows.back() == last; }));
        Evaluate(QStringLiteral("1"));
        EXPECT_LE(waiting(), c.mostKept);

        ClickLink();
        ASSERT_TRUE(WaitUntil([&] { return windows.back() == clicked; }));
        EXPECT_LE(waiting(), c.mostKept);
    }

    // A few windows opened blank and sent on afterwards, the way pages fill a window they
    // opened, all reach the window.
    std::vector<std::string> windows;
    WebBrowser::Events events;
    events.newWindow = [&](const std::string&, const std::string& a) { windows.push_back(a); };
    m_browser->SetEvents(std::move(events));
    const int loads = m_loads;
    m_browser->SetDocument(
        "<html><body><script>var w = [];"
        " for (var i = 0; i < 3; ++i) w.push(window.open(''));"
        " for (var i = 0; i < 3; ++i) w[i].location = 'https://example.com/' + i;"
        "</script></body></html>");
    ASSERT_TRUE(WaitUntil([&] { return m_loads > loads; }));
    ASSERT_TRUE(WaitUntil([&] { return windows.size() >= 3; }));
    Evaluate(QStringLiteral("1"));
    std::sort(windows.begin(), windows.end());
    const std::vector<std::string> expected{"https://example.com/0", "https://example.com/1",
                                            "https://example.com/2"};
    EXPECT_EQ(windows, expected);
}

// Addresses that pages hand on to be opened keep their encoding, so outside text in them
// (blanks, line ends, markup) reaches the program's opener as the page wrote it and comes
// back whole when decoded.
TEST_F(WebBrowserTest, LinksHandedOnKeepTheirEncodedText)
{
    std::vector<std::string> linked;
    m_browser->SetLinkHandler([&](const std::string& a) { linked.push_back(a); });
    const auto& rows = test::HostileTexts();
    std::string body;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QByteArray query =
            QByteArray(rows[i].text.data(), static_cast<qsizetype>(rows[i].text.size()))
                .toPercentEncoding();
        body += "<a id='l" + std::to_string(i) +
                "' href='https://example.com/?q=" + query.toStdString() + "'>" + std::to_string(i) +
                "</a>";
    }
    const int loads = m_loads;
    m_browser->SetDocument("<html><body>" + body + "</body></html>");
    ASSERT_TRUE(WaitUntil([&] { return m_loads > loads; }));

    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        Evaluate(QStringLiteral("document.getElementById('l%1').click(); 1").arg(i));
        ASSERT_TRUE(WaitUntil([&] { return linked.size() > i; }));
        const std::string& got = linked[i];
        EXPECT_EQ(got.find_first_of(std::string(" \t\r\n\0", 5)), std::string::npos);
        ASSERT_TRUE(got.starts_with("https://example.com/?q="));
        const QByteArray decoded =
            QByteArray::fromPercentEncoding(QByteArray::fromStdString(got.substr(23)));
        EXPECT_EQ(decoded.toStdString(), rows[i].text);
    }
    m_browser->SetLinkHandler(nullptr);
}

// Name lookup of the external object, without a page.
TEST(ExternalDispatchTest, NamesAreLookedUpExactlyAndAllOfThem)
{
    CImpIDispatch external;
    struct Case
    {
        std::vector<std::string> names;
        std::vector<std::int32_t> ids;
        std::int32_t result;
    };
    const Case cases[] = {
        {{"CB_Close"}, {2}, ExternalDispatch::kOk},
        {{"cb_close"}, {-1}, ExternalDispatch::kUnknownName},
        {{"CB_Close", "Unknown"}, {2, -1}, ExternalDispatch::kUnknownName},
        {{"Unknown", "CB_ShowModelessDialog"}, {-1, 7}, ExternalDispatch::kUnknownName},
        {{"CB_IsOurCustomBrowser", "CB_CustomFunction", "CB_CustomFunctionWithParams",
          "CB_OpenWindow", "CB_ShowModalDialog"},
         {1, 3, 4, 5, 6},
         ExternalDispatch::kOk},
        {{}, {}, ExternalDispatch::kOk},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> ids(c.names.size(), 0);
        EXPECT_EQ(external.GetIDsOfNames(c.names, ids), c.result);
        EXPECT_EQ(ids, c.ids);
    }
    QVariant result;
    EXPECT_EQ(external.Invoke(2, {}, &result), ExternalDispatch::kOk);
    EXPECT_EQ(external.Invoke(99, {1}, nullptr), ExternalDispatch::kOk);
    EXPECT_FALSE(result.isValid());
}

TEST(ExternalBridgeTest, UnknownNamesAndNoInstalledObjectDoNothing)
{
    RecordingExternal external;
    ExternalBridge bridge;
    bridge.invoke(QStringLiteral("CB_Close"), {}); // nothing installed
    SetExternalDispatch(&external);
    bridge.invoke(QStringLiteral("CB_Nope"), {1});
    bridge.invoke(QStringLiteral("CB_CLOSE"), {});
    bridge.invoke(QStringLiteral("CB_OpenWindow"), {QStringLiteral("u")});
    SetExternalDispatch(nullptr);

    ASSERT_EQ(external.calls.size(), 1u);
    EXPECT_EQ(external.calls[0].id, 5);
}

} // namespace

#include "web_browser2_test.moc"
