#include "controls/web_browser.h"

#include "controls/web_browser_external.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/webengine_setup.h"
#include "tests/support/temp_home.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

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
        bool done = false;
        QVariant value;
        m_view->page()->runJavaScript(script, [&](const QVariant& result) {
            value = result;
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done; })) << script.toStdString();
        return value;
    }

    std::string WriteFile(const std::string& name, const std::string& html)
    {
        const std::string path = (m_dir.path() / name).string();
        std::ofstream(path) << html;
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
    }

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
