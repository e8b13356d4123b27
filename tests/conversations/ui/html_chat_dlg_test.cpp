#include "conversations/ui/html_chat_dlg.h"

#include "controls/web_browser.h"
#include "conversations/ui/chat_pane.h"
#include "conversations/ui/web_browser_dlg.h"
#include "core/message_box.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/ui/webengine_setup.h"
#include "platform/win/message.h"
#include "server/session_context.h"
#include "core/url_encoding.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "visitors/visitor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <csignal>

#include <sys/types.h>

using namespace vexlo;

namespace {

[[maybe_unused]] const bool g_webEnginePrepared = [] {
    platform::ui::AddChromiumFlag("--no-sandbox");
    platform::ui::PrepareWebEngine();
    return true;
}();

const std::string kSmile = "<img src='res://VexloPro.exe/smile.gif'/>";
const std::string kWink = "<img src='res://VexloPro.exe/wink.gif'/>";

// --- message text formatting -------------------------------------------------------------

struct FormatCase
{
    const char* name;
    const char* text;
    bool emoticons;
    std::string html;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name << ": \"" << c.text << "\" emoticons " << c.emoticons;
}

class FormatTextTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatTextTest, GivesTheHtmlOfTheText)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(HtmlChatDlg::FormatText(QString::fromUtf8(c.text), c.emoticons).toStdString(),
              c.html);
}

const FormatCase kFormatCases[] = {
    {"WwwLinkWithApostrophe", "see www.shop.example/o'brien now", false,
     "see <a href='http://www.shop.example/o%27brien' target='blank'>www.shop.example/o'brien"
     "</a> now"},
    {"ApostropheCannotLeaveTheAttribute", "www.x.example/'onmouseover='alert(1)", false,
     "<a href='http://www.x.example/%27onmouseover=%27alert(1' "
     "target='blank'>www.x.example/'onmouseover='alert(1</a>)"},
    {"HttpsLinkKeepsItsScheme", "https://a.example/?q=1&r=2 x", false,
     "<a href='https://a.example/?q=1&amp;r=2' target='blank'>https://a.example/?q=1&amp;r=2</a> "
     "x"},
    {"PlaceholderInALinkIsNotFilled", "http://a.example/{!Text}'onmouseover='x'y", false,
     "<a href='http://a.example/{!Text}%27onmouseover=%27x%27y' "
     "target='blank'>http://a.example/{!Text}'onmouseover='x'y</a>"},
    {"QuotesAndTagsInALinkStayInTheAttribute", "http://a.example/\"<b>", false,
     "<a href='http://a.example/&quot;&lt;b' target='blank'>http://a.example/\"&lt;b</a>&gt;"},
    {"LessThanAndAmpersandAreCharacters", "a < b & <script>", false,
     "a &lt; b &amp; &lt;script&gt;"},
    {"CrLfAndLfBreakLines", "one\r\ntwo\nthree\rfour", false, "one<BR>two<BR>three\rfour"},
    {"SmileWithAndWithoutNose", ":-) and :)", true, kSmile + " and " + kSmile},
    {"EmoticonsOffKeepTheCharacters", ":-) and :)", false, ":-) and :)"},
    {"EscapedGreaterThanFormsNoWink", "a>) b>)", true, "a&gt;) b&gt;)"},
    {"TypedEntityKeepsItsTypedWink", "&gt;)", true, "&amp;gt" + kWink},
    {"EscapedLessThanFormsNoPicture", "x<3 :<", true, "x&lt;3 :&lt;"},
    {"EmoticonBesideMarkupCharacters", "<;)>", true, "&lt;" + kWink + "&gt;"},
    {"EmoticonsOfEveryRow", ":P;-p:-D:*:-\\;(", true,
     "<img src='res://VexloPro.exe/tongue.gif'/><img src='res://VexloPro.exe/wink_tongue.gif'/>"
     "<img src='res://VexloPro.exe/happy.gif'/><img src='res://VexloPro.exe/kiss.gif'/>"
     "<img src='res://VexloPro.exe/puzzeled.gif'/><img src='res://VexloPro.exe/cry.gif'/>"},
    {"LinksGetNoEmoticons", "http://a.example/x:)y :)", true,
     "<a href='http://a.example/x:)y' target='blank'>http://a.example/x:)y</a> " + kSmile},
    {"TwoLinksInOrder", "www.a.example and http://b.example", false,
     "<a href='http://www.a.example' target='blank'>www.a.example</a> and "
     "<a href='http://b.example' target='blank'>http://b.example</a>"},
    {"NonAsciiPassesUnchanged", "Grüße :)", true, "Grüße " + kSmile},
};

INSTANTIATE_TEST_SUITE_P(Cases, FormatTextTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A link clicked in the chat view that the desktop does not take is told in a box naming
// it; one it takes opens without a word. The view needs no page for it.
TEST(HtmlChatLinkTest, ALinkTheDesktopDoesNotTakeIsTold)
{
    test::EnsureQApplication();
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
    bool desktopTakes = true;
    std::vector<std::string> opened;
    const UrlOpener previous = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return desktopTakes;
    });
    HtmlChatDlg view(nullptr, false);
    const std::string link = "https://shop.example.com/order";
    view.OnLinkClicked(QString::fromStdString(link));
    EXPECT_TRUE(boxes.texts.empty());
    desktopTakes = false;
    view.OnLinkClicked(QString::fromStdString(link));
    EXPECT_EQ(opened, (std::vector<std::string>{link, link}));
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{FormatResString2(
                  61521, FormatResString(61011, IsolateText(link)), LoadResString(61525))});
    SetUrlOpener(previous);
    SetMessageBoxPresenter(nullptr);
}

// --- the view and its page -----------------------------------------------------------------

constexpr int kGuardMs = 30000;

// Runs Qt's events and the program's queue (what a link to the server brings) until the
// condition holds.
bool PumpUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < kGuardMs) {
        platform::PumpMessages();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

// A view and its page, on their own or beside a link to the test server (Base).
template <class Base> class ChatViewFixture : public Base
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    static bool WaitUntil(const std::function<bool()>& condition) { return PumpUntil(condition); }

    void SetUp() override
    {
        Base::SetUp();
        Preferences& settings = GetSessionContext().settings;
        settings.SetAt("EnableEmoticons", "1");
        settings.SetAt("UseChatLargeFont", "0");
        m_previousOpener = SetUrlOpener([this](const std::string& address) {
            m_opened.push_back(address);
            return true;
        });
    }
    void TearDown() override
    {
        m_view.reset();
        SetUrlOpener(m_previousOpener);
        Base::TearDown();
    }

    void MakeView(bool conference = false)
    {
        m_view = std::make_unique<HtmlChatDlg>(nullptr, conference);
        m_view->resize(500, 400);
        m_view->show();
        WebBrowser* browser = m_view->GetBrowserDlg()->GetBrowser();
        ASSERT_NE(browser, nullptr) << GetWebBrowserError().toStdString();
        m_page = qobject_cast<QWebEngineView*>(browser->GetWidget())->page();
    }

    // The value of a script run in the page after everything asked for before it.
    QVariant Evaluate(const QString& script)
    {
        // Shared with the answer: one that comes after the wait gave up has somewhere to go.
        const auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
        m_page->runJavaScript(script, [answer](const QVariant& result) {
            answer->second = result;
            answer->first = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return answer->first; })) << script.toStdString();
        return answer->second;
    }
    // Waits until the page's script gives the value (the browser writes asynchronously).
    bool WaitForPage(const QString& script, const QVariant& expected)
    {
        QVariant last;
        const bool ok = WaitUntil([&] {
            last = Evaluate(script);
            return last == expected;
        });
        if (!ok)
            ADD_FAILURE() << script.toStdString() << " gave " << last.toString().toStdString();
        return ok;
    }
    QString PageText()
    {
        return Evaluate(QStringLiteral("document.body ? document.body.innerText : ''")).toString();
    }
    int Count(const char* selector)
    {
        return Evaluate(QStringLiteral("document.querySelectorAll(\"%1\").length")
                            .arg(QLatin1String(selector)))
            .toInt();
    }

    std::unique_ptr<HtmlChatDlg> m_view;
    QWebEnginePage* m_page = nullptr;
    std::vector<std::string> m_opened;
    UrlOpener m_previousOpener;
};

using HtmlChatViewTest = ChatViewFixture<::testing::Test>;

// A view signed in to the test server: what it asks the server goes out.
class HtmlChatViewSignedInTest : public ChatViewFixture<test::SignInFixture>
{
protected:
    void SetUp() override
    {
        ChatViewFixture::SetUp();
        StartServer([](testserver::TestServer& server) { server.Always(testserver::LoginRule()); });
        UseProfile();
        ASSERT_TRUE(SignIn());
    }
};

TEST_F(HtmlChatViewTest, AppendedMessagesAndLinesReadBackFromThePage)
{
    MakeView();
    m_view->AddMessage("10:00:01", 1, true, false, "Anna", "Hello :)\r\na < b & c");
    m_view->AddInfoLine("10:00:02", "Anna has left the chat.");
    m_view->AddMessage("10:00:03", 0, true, false, "Bob", "Bye");

    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 3));
    const QString text = PageText();
    EXPECT_TRUE(text.contains(QStringLiteral("Anna"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Hello \na < b & c"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Anna has left the chat."))) << text.toStdString();
    EXPECT_EQ(Evaluate("document.title").toString(), QStringLiteral("Vexlo Pro"));
    // The emoticon picture is served from the program's resources.
    EXPECT_TRUE(WaitForPage(QStringLiteral("(function(){var i=document.querySelector('img');"
                                           "return i && i.complete ? i.naturalWidth : 0;})()"),
                            19));
    EXPECT_TRUE(m_view->GetPageHtml().endsWith(QStringLiteral("</body></html>\r\n")));
}

TEST_F(HtmlChatViewTest, FindTellsWhetherTheTextIsInThePage)
{
    MakeView();
    m_view->AddMessage("10:00:01", 1, true, false, "Anna", "Where is order 4711?");
    m_view->AddMessage("10:00:02", 0, true, false, "Bob", "Order 4711 left today");
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 2));
    struct FindCase
    {
        const char* text;
        bool matchCase;
        bool found;
    };
    const FindCase cases[] = {
        {"4711", false, true},  {"order", false, true},    {"order", true, true},
        {"ORDER", true, false}, {"missing", false, false},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.text);
        int answers = 0;
        bool found = !c.found;
        m_view->FindNext(QString::fromLatin1(c.text), false, c.matchCase, [&](bool result) {
            found = result;
            ++answers;
        });
        ASSERT_TRUE(WaitUntil([&] { return answers > 0; }));
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(answers, 1);
    }
}

TEST_F(HtmlChatViewTest, PrintsThePageToAPdfFile)
{
    MakeView();
    m_view->AddMessage("10:00:01", 1, true, false, "Anna", "Please print me");
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 1));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("chat.pdf")));
    int answers = 0;
    bool printed = false;
    ASSERT_TRUE(m_view->PrintTo(&printer, [&](bool ok) {
        printed = ok;
        ++answers;
    }));
    ASSERT_TRUE(WaitUntil([&] { return answers > 0; }));
    EXPECT_TRUE(printed);
    QFile file(printer.outputFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
    EXPECT_FALSE(m_view->PrintTo(nullptr, {}));
}

// The chat window may close while its print dialog is open (a sign-out): the dialog goes
// with it and ends as cancelled, and nothing more is done in the window that went.
TEST_F(HtmlChatViewTest, APrintDialogWhoseChatWindowClosesEndsAsCancelled)
{
    struct Case
    {
        const char* name;
        std::function<void(QWidget*)> print;
    };
    const Case cases[] = {
        {"message view",
         [](QWidget* window) { (new HtmlChatDlg(nullptr, false, window))->PrintContent(); }},
        {"input", [](QWidget* window) { (new RichEdit(window))->PrintContent(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> window = new QWidget;
        window->show();
        // Once the print dialog is open, the window closes.
        bool opened = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()))
                return;
            opened = true;
            watch.stop();
            delete window.data();
        });
        watch.start(5);
        c.print(window);
        watch.stop();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(window.isNull());
    }
}

TEST_F(HtmlChatViewTest, EmptyTextsAddNothing)
{
    MakeView();
    const QString before = m_view->GetPageHtml();
    m_view->AddMessage("10:00", 1, true, false, "Anna", QString());
    m_view->AddInfoLine("10:00", QString());
    EXPECT_EQ(m_view->GetPageHtml(), before);
}

struct KindCase
{
    const char* name;
    int kind;
    QString author;
    const char* authorClass; // null: no author tag
    bool offlineText;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name << " kind " << c.kind;
}

class HtmlChatViewKindTest : public HtmlChatViewTest, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(HtmlChatViewKindTest, AuthorAndTextCarryTheKindsStyle)
{
    const KindCase& c = GetParam();
    MakeView();
    m_view->AddMessage("09:00", c.kind, true, false, c.author, "text");
    const std::string body = m_view->GetBody().toStdString();
    if (c.authorClass) {
        EXPECT_NE(body.find(std::string("<div class='author ") + c.authorClass + "'>"),
                  std::string::npos)
            << body;
    } else {
        EXPECT_EQ(body.find("class='author"), std::string::npos) << body;
    }
    EXPECT_EQ(body.find("<div class='text offline'>") != std::string::npos, c.offlineText) << body;
}

const KindCase kKindCases[] = {
    {"Own", 0, "Bob", "local", false},
    {"Offline", 2, "Anna", "offline", true},
    {"Remote", 1, "Anna", "remote", false},
    {"OtherKindIsRemote", 7, "Anna", "remote", false},
    {"NoAuthorNoTag", 1, QString(), nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Kinds, HtmlChatViewKindTest, ::testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A chat that arrives while its window stays hidden makes no browser (the engine stays out
// of the program); the first show makes it, and the page then holds every line written so
// far, the outside texts as text, scrolled to the end.
TEST_F(HtmlChatViewTest, HiddenViewMakesItsBrowserAtTheFirstShowWithTheWholePage)
{
    m_view = std::make_unique<HtmlChatDlg>(nullptr, false);
    m_view->resize(500, 300);
    const auto& rows = vexlo::test::HostileTexts();
    for (const vexlo::test::HostileText& row : rows) {
        const QString text = QString::fromUtf8(row.text.data(), qsizetype(row.text.size()));
        m_view->AddMessage("09:00", 1, true, false, text, text);
    }
    for (int i = 0; i < 40; ++i)
        m_view->AddMessage("09:01", 0, true, false, "Bob", QStringLiteral("line %1").arg(i));
    m_view->AddInfoLine("09:02", "the last line");
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(m_view->GetBrowserDlg()->GetBrowser(), nullptr);

    m_view->show();
    WebBrowser* browser = m_view->GetBrowserDlg()->GetBrowser();
    ASSERT_NE(browser, nullptr) << GetWebBrowserError().toStdString();
    m_page = qobject_cast<QWebEngineView*>(browser->GetWidget())->page();
    // Every message and the information line.
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"),
                            int(rows.size()) + 41));
    EXPECT_TRUE(PageText().endsWith(QStringLiteral("the last line")))
        << PageText().right(200).toStdString();
    EXPECT_EQ(Count("script"), 0);
    EXPECT_EQ(Evaluate("document.title").toString(), QStringLiteral("Vexlo Pro"));
    EXPECT_TRUE(WaitForPage(
        QStringLiteral(
            "document.documentElement.scrollHeight > window.innerHeight && "
            "window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2"),
        true));
    // Later lines are appended to the same document.
    m_view->AddMessage("09:03", 1, true, false, "Anna", "after the show");
    EXPECT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"),
                            int(rows.size()) + 42));
}

// A closed chat's hidden view lets its page go (a shown one keeps it); lines that come in
// while it is hidden are kept, and the reopened view shows every line once, in order, with
// later lines appended to the page loaded again.
TEST_F(HtmlChatViewTest, HiddenViewLetsItsPageGoAndTheReopenedPageHoldsEveryLineOnce)
{
    MakeView();
    QStringList expected;
    for (int i = 0; i < 3; ++i) {
        expected << QStringLiteral("before %1").arg(i);
        m_view->AddMessage("09:00", 1, true, false, "Anna", expected.back());
    }
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 3));
    m_view->DiscardPage();
    EXPECT_FALSE(m_view->IsPageDiscarded());
    EXPECT_EQ(m_page->lifecycleState(), QWebEnginePage::LifecycleState::Active);

    m_view->hide();
    m_view->DiscardPage();
    EXPECT_TRUE(m_view->IsPageDiscarded());
    EXPECT_EQ(m_page->lifecycleState(), QWebEnginePage::LifecycleState::Discarded);
    // Its renderer process is gone with it.
    EXPECT_TRUE(WaitUntil([this] { return m_page->renderProcessPid() == 0; }));
    const QString hostile = QString::fromStdString(vexlo::test::HostileTexts().front().text);
    expected << QStringLiteral("while hidden ") + hostile;
    m_view->AddMessage("09:01", 1, true, false, "Anna", expected.back());
    m_view->AddInfoLine("09:01", QStringLiteral("hidden info"));
    expected << QStringLiteral("hidden info");
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(m_page->lifecycleState(), QWebEnginePage::LifecycleState::Discarded);

    m_view->show();
    // A line right at the reopen, before the page has loaded again.
    expected << QStringLiteral("at the show");
    m_view->AddMessage("09:02", 0, true, false, "Bob", expected.back());
    EXPECT_FALSE(m_view->IsPageDiscarded());
    EXPECT_EQ(m_page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    const QString texts =
        QStringLiteral("Array.from(document.querySelectorAll('div.message')).map(function(e){"
                       "var t=e.querySelector('div.text');return (t?t:e).textContent;})");
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"),
                            int(expected.size())));
    QStringList shown = Evaluate(texts).toStringList();
    ASSERT_EQ(shown.size(), expected.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(shown[i].contains(expected[i])) << i << ": " << shown[i].toStdString();

    // Later lines go on after the page loaded again.
    expected << QStringLiteral("after the show");
    m_view->AddMessage("09:03", 1, true, false, "Anna", expected.back());
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"),
                            int(expected.size())));
    shown = Evaluate(texts).toStringList();
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown.back().contains(expected.back())) << shown.back().toStdString();
}

// The engine's process that showed the chat ends (a crash; here the test ends it): the lines
// that come after it are not lost in the dead page. The next line brings the page back with
// every line once, in order, and the text about the ended page goes.
TEST_F(HtmlChatViewTest, LinesWrittenAfterThePagesProcessEndedAreShown)
{
    MakeView();
    m_view->AddMessage("09:00", 1, true, false, "Anna", "before the end");
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 1));
    WebBrowserDlg* dlg = m_view->GetBrowserDlg();
    const qint64 pid = m_page->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return dlg->GetPageEndedLabel() && dlg->GetPageEndedLabel()->isVisible(); }));

    const QString hostile = QString::fromStdString(vexlo::test::HostileTexts().front().text);
    const QStringList expected = {QStringLiteral("before the end"),
                                  QStringLiteral("after the end ") + hostile,
                                  QStringLiteral("and one more")};
    m_view->AddMessage("09:01", 0, true, false, "Bob", expected[1]);
    m_view->AddMessage("09:02", 1, true, false, "Anna", expected[2]);
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"),
                            int(expected.size())));
    const QStringList shown =
        Evaluate(QStringLiteral("Array.from(document.querySelectorAll('div.message')).map("
                                "function(e){var t=e.querySelector('div.text');"
                                "return (t?t:e).textContent;})"))
            .toStringList();
    ASSERT_EQ(shown.size(), expected.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(shown[i].contains(expected[i])) << i << ": " << shown[i].toStdString();
    EXPECT_FALSE(dlg->GetPageEndedLabel()->isVisible());
    EXPECT_TRUE(dlg->GetBrowser()->GetWidget()->isVisible());
}

TEST_F(HtmlChatViewTest, AuthorMarkupIsShownAsCharacters)
{
    MakeView();
    m_view->AddMessage("09:00", 1, true, false, "<b>x</b>-y", "hi");
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.author').length"), 1));
    EXPECT_EQ(Evaluate("document.querySelector('div.author').innerText").toString(),
              QStringLiteral("<b>x</b>-y"));
    EXPECT_EQ(Count("div.author b"), 0);
}

TEST_F(HtmlChatViewTest, ClearEmptiesThePageAndTheNextMessageRewritesItOnce)
{
    MakeView();
    m_view->AddMessage("09:00", 1, true, false, "Anna", "first");
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 1));
    m_view->Clear();
    EXPECT_TRUE(m_view->GetRewrite());
    EXPECT_TRUE(m_view->GetBody().isEmpty());
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 0));
    m_view->AddMessage("09:01", 1, true, false, "Anna", "second");
    EXPECT_FALSE(m_view->GetRewrite());
    m_view->AddMessage("09:02", 1, true, false, "Anna", "third");
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 2));
    const QString text = PageText();
    EXPECT_FALSE(text.contains(QStringLiteral("first")));
    EXPECT_EQ(Evaluate("document.title").toString(), QStringLiteral("Vexlo Pro"));
    EXPECT_EQ(Count("style"), 1);
}

TEST_F(HtmlChatViewTest, TranscriptLinesInFrontShowBeforeTheLiveOnesAfterRender)
{
    MakeView();
    m_view->AddMessage("09:05", 1, true, false, "Anna", "live");
    m_view->AddMessage("09:01", 2, false, true, "Anna", "older");
    EXPECT_FALSE(m_view->GetPending().isEmpty());
    EXPECT_FALSE(m_view->GetBody().contains(QStringLiteral("older")));
    m_view->RenderTranscript();
    EXPECT_TRUE(m_view->GetPending().isEmpty());
    EXPECT_TRUE(m_view->GetRewrite());
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 2));
    const QString text = PageText();
    EXPECT_LT(text.indexOf(QStringLiteral("older")), text.indexOf(QStringLiteral("live")));
    // The next append writes the page again, without repeating a line.
    m_view->AddMessage("09:06", 1, true, false, "Anna", "next");
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 3));
}

TEST_F(HtmlChatViewTest, LargeFontChangesTheHeadAtTheFontChange)
{
    MakeView();
    EXPECT_TRUE(m_view->GetHead().contains(QStringLiteral("font-size: 12px")));
    GetSessionContext().settings.SetAt("UseChatLargeFont", "1");
    m_view->AddMessage("09:00", 1, true, false, "Anna", "hi");
    m_view->ApplyFont();
    EXPECT_TRUE(m_view->GetHead().contains(QStringLiteral("font-size: 16px")));
    ASSERT_TRUE(WaitForPage(QStringLiteral("getComputedStyle(document.body).fontSize"),
                            QStringLiteral("16px")));
    EXPECT_EQ(Count("div.message"), 1);
}

TEST_F(HtmlChatViewTest, ClickedLinkOpensOutsideAndThePageStays)
{
    MakeView();
    m_view->AddMessage("09:00", 1, true, false, "Anna", "look at www.example.org/x please");
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('a').length"), 1));
    Evaluate(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(WaitUntil([this] { return !m_opened.empty(); }));
    EXPECT_EQ(m_opened.front(), "http://www.example.org/x");
    EXPECT_TRUE(PageText().contains(QStringLiteral("look at")));
    EXPECT_EQ(m_page->url().toString(), QStringLiteral("about:blank"));
}

TEST_F(HtmlChatViewTest, PageMenuOffersCopyingAlone)
{
    MakeView();
    QWidget* widget = m_view->GetBrowserDlg()->GetBrowser()->GetWidget();
    // The chat window's own menu comes first; outside a chat window the view's actions.
    EXPECT_EQ(widget->contextMenuPolicy(), Qt::DefaultContextMenu);
    const auto actions = widget->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0], m_page->action(QWebEnginePage::Copy));
    EXPECT_EQ(actions[1], m_page->action(QWebEnginePage::SelectAll));
}

TEST_F(HtmlChatViewTest, VisitorDetailsShowAsATable)
{
    MakeView();
    Visitor visitor("v1");
    visitor.SetPreChatItems("name=Anna&question=a<b :)", "name=Your name");
    visitor.SetCustomVariables("order=12%2034&=skipped");
    m_view->ShowVisitorDetails(visitor);
    const std::string body = m_view->GetBody().toStdString();
    EXPECT_NE(body.find("<td class='group' colspan='2'>Pre-chat survey</td>"), std::string::npos)
        << body;
    EXPECT_NE(body.find("<td>Your name</td><td>Anna</td>"), std::string::npos) << body;
    EXPECT_NE(body.find("<td>question</td><td>a&lt;b " + kSmile + "</td>"), std::string::npos)
        << body;
    EXPECT_NE(body.find("<td class='group' colspan='2'>Custom variables</td>"), std::string::npos)
        << body;
    EXPECT_NE(body.find("<td>order</td><td>12 34</td>"), std::string::npos) << body;
    EXPECT_EQ(body.find("skipped"), std::string::npos) << body;
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('td').length"), 8));
}

TEST_F(HtmlChatViewTest, VisitorWithoutDetailsAddsNoTable)
{
    MakeView();
    Visitor visitor("v2");
    m_view->ShowVisitorDetails(visitor);
    EXPECT_TRUE(m_view->GetBody().isEmpty());
}

struct HistoryCase
{
    const char* name;
    int command;
    bool yesterday, sevenDays, thirtyDays, beginning;
    std::int64_t start; // relative to now; 1: 0 (from the beginning)
};

void PrintTo(const HistoryCase& c, std::ostream* os)
{
    *os << c.name;
}

class HtmlChatViewHistoryTest : public HtmlChatViewSignedInTest,
                                public ::testing::WithParamInterface<HistoryCase>
{
};

TEST_P(HtmlChatViewHistoryTest, PeriodNarrowsTheBarAtTheNextHead)
{
    const HistoryCase& c = GetParam();
    MakeView(true);
    std::int64_t stored = -1;
    m_view->SetHistorySource({[] { return std::string("2048"); }, [] { return 0; },
                              [&stored](std::int64_t start) { stored = start; }});
    const QString headBefore = m_view->GetHead();
    for (const char* link : {"chat:yesterday", "chat:7days", "chat:30days", "chat:beginning"})
        EXPECT_TRUE(headBefore.contains(QLatin1String(link))) << link;

    const std::int64_t now = 1700000000;
    EXPECT_TRUE(m_view->OnHistoryCommand(c.command, now));
    EXPECT_EQ(m_view->GetHead(), headBefore); // the bar changes at the next head
    EXPECT_EQ(stored, c.start == 1 ? 0 : now + c.start);
    m_view->BuildHead();
    const QString head = m_view->GetHead();
    EXPECT_EQ(head.contains(QLatin1String("chat:yesterday")), c.yesterday);
    EXPECT_EQ(head.contains(QLatin1String("chat:7days")), c.sevenDays);
    EXPECT_EQ(head.contains(QLatin1String("chat:30days")), c.thirtyDays);
    EXPECT_EQ(head.contains(QLatin1String("chat:beginning")), c.beginning);
    EXPECT_EQ(head.contains(QLatin1String("Show messages from:")), c.beginning);
    ASSERT_TRUE(
        m_server->WaitForCommand(testserver::Pattern("VAZO0098C^2048"), test::kServerGuard));
    EXPECT_TRUE(m_boxes.Texts().empty());
}

const HistoryCase kHistoryCases[] = {
    {"Yesterday", HtmlChatDlg::kCommandHistoryYesterday, false, true, true, true, -86400},
    {"SevenDays", HtmlChatDlg::kCommandHistory7Days, false, false, true, true, -7 * 86400},
    {"ThirtyDays", HtmlChatDlg::kCommandHistory30Days, false, false, false, true, -30 * 86400},
    {"FromBeginning", HtmlChatDlg::kCommandHistoryBeginning, false, false, false, false, 1},
};

INSTANTIATE_TEST_SUITE_P(Periods, HtmlChatViewHistoryTest, ::testing::ValuesIn(kHistoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HtmlChatViewSignedInTest, HistoryLinkInThePageRunsItsCommandAndThePageStays)
{
    MakeView(true);
    m_view->SetHistorySource({[] { return std::string("2048"); }, [] { return 0; }, {}});
    ASSERT_TRUE(
        WaitForPage(QStringLiteral("document.querySelectorAll('a.nodecoration').length"), 4));
    Evaluate(QStringLiteral("document.querySelector(\"a[href='chat:7days']\").click()"));
    ASSERT_TRUE(WaitUntil([this] { return !m_view->GetHistory7Days(); }));
    EXPECT_FALSE(m_view->GetHistoryYesterday());
    EXPECT_TRUE(m_view->GetHistory30Days());
    EXPECT_TRUE(m_opened.empty());
    EXPECT_EQ(m_page->url().toString(), QStringLiteral("about:blank"));
    ASSERT_TRUE(
        m_server->WaitForCommand(testserver::Pattern("VAZO0098C^2048"), test::kServerGuard));
    EXPECT_TRUE(m_boxes.Texts().empty());
    // Clearing the view offers every period again.
    m_view->Clear();
    EXPECT_TRUE(m_view->GetHistoryYesterday());
    EXPECT_TRUE(m_view->GetHead().contains(QLatin1String("chat:7days")));
}

// A period clicked that cannot be asked for (the conference's group went with a lost link,
// or the link is down) is told in the view's window; nothing is told when there is nothing
// older than the first live line to ask for.
TEST_F(HtmlChatViewTest, OlderLinesThatCannotBeAskedForAreTold)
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
    struct Reset
    {
        ~Reset() { SetMessageBoxPresenter(nullptr); }
    } reset;

    const std::int64_t now = 1700000000;
    struct Case
    {
        const char* name;
        std::string group;
        std::int64_t firstLive; // 0: none
        bool told;
    };
    const Case cases[] = {
        {"without the group", "", 0, true},
        {"without the link", "2048", 0, true},
        {"nothing older to ask for", "2048", now - 2 * 86400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        HtmlChatDlg view(nullptr, true);
        view.SetHistorySource({[&c] { return c.group; }, [&c] { return c.firstLive; }, {}});
        EXPECT_TRUE(view.OnHistoryCommand(HtmlChatDlg::kCommandHistoryYesterday, now));
        EXPECT_EQ(boxes.texts, c.told ? std::vector<std::string>{LoadResString(61704)}
                                      : std::vector<std::string>{});
    }
}

// A period that could not be asked for stays offered and leaves the window's start as it
// was: the operator is told to click it again, and the lines a later request brings are not
// cut to a period nobody asked for.
TEST_F(HtmlChatViewTest, APeriodNotAskedForStaysOfferedAndKeepsTheStart)
{
    test::BoxRecorder boxes;
    SetMessageBoxPresenter(&boxes);
    struct Reset
    {
        ~Reset() { SetMessageBoxPresenter(nullptr); }
    } reset;

    struct Case
    {
        const char* name;
        std::string group; // there is no link in this test
        int command;
    };
    const Case cases[] = {
        {"yesterday without the group", "", HtmlChatDlg::kCommandHistoryYesterday},
        {"7 days without the group", "", HtmlChatDlg::kCommandHistory7Days},
        {"30 days without the link", "2048", HtmlChatDlg::kCommandHistory30Days},
        {"from the beginning without the link", "2048", HtmlChatDlg::kCommandHistoryBeginning},
    };
    std::size_t told = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HtmlChatDlg view(nullptr, true);
        std::int64_t stored = -1;
        view.SetHistorySource({[&c] { return c.group; }, [] { return 0; },
                               [&stored](std::int64_t start) { stored = start; }});
        EXPECT_TRUE(view.OnHistoryCommand(c.command, 1700000000));
        EXPECT_EQ(boxes.Texts().size(), ++told);
        EXPECT_EQ(stored, -1);
        EXPECT_TRUE(view.GetHistoryYesterday());
        EXPECT_TRUE(view.GetHistory7Days());
        EXPECT_TRUE(view.GetHistory30Days());
        EXPECT_TRUE(view.GetHistoryBeginning());
        view.BuildHead();
        const QString head = view.GetHead();
        for (const char* link : {"chat:yesterday", "chat:7days", "chat:30days", "chat:beginning"})
            EXPECT_TRUE(head.contains(QLatin1String(link))) << link;
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>(std::size(cases), LoadResString(61704)));
}

TEST_F(HtmlChatViewTest, PlainChatHasNoHistoryBar)
{
    MakeView(false);
    EXPECT_FALSE(m_view->GetHead().contains(QLatin1String("Show messages from:")));
}

} // namespace

// Every hostile text as an author, a message (bare and inside a link), an info line and a
// pre-chat label and answer: the page shows them, and nothing in it runs or handles events.
TEST_F(HtmlChatViewTest, HostileTextsStayTextInTheLivePage)
{
    MakeView();
    const auto& rows = vexlo::test::HostileTexts();
    std::string answers;
    std::string labels;
    int n = 0;
    for (const vexlo::test::HostileText& row : rows) {
        const QString text = QString::fromUtf8(row.text.data(), qsizetype(row.text.size()));
        m_view->AddMessage("09:00", 1, false, false, text, text);
        m_view->AddMessage("09:00", 0, false, false, QStringLiteral("Anna"),
                           QStringLiteral("http://a.example/") + text + QStringLiteral(" x ") +
                               QStringLiteral("www.b.example/") + text);
        m_view->AddInfoLine("09:00", text);
        const std::string field = "f" + std::to_string(n++);
        answers += (answers.empty() ? "" : "&") + field + "=" + UrlEncode(row.text);
        labels += (labels.empty() ? "" : "&") + field + "=" + UrlEncode(row.text);
    }
    Visitor visitor("v1");
    visitor.SetPreChatItems(answers, labels);
    m_view->ShowVisitorDetails(visitor);
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"),
                            int(rows.size() * 3)));
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('table').length"), 1));
    EXPECT_GT(Count("td"), int(rows.size()));
    const QString handlers = QStringLiteral(
        "Array.from(document.querySelectorAll('*')).filter(function(e){"
        "return Array.from(e.attributes).some(function(a){return /^on/i.test(a.name);});"
        "}).map(function(e){return e.outerHTML.slice(0,200);}).join('\\n')");
    EXPECT_EQ(Evaluate(handlers).toString().toStdString(), "");
    EXPECT_EQ(Count("script"), 0);
    EXPECT_EQ(Count("div.message img[src^='file']"), 0);
    EXPECT_EQ(Count("div.author b"), 0);
    const QString badLinks = QStringLiteral(
        "Array.from(document.querySelectorAll('a[href]')).map(function(a){return a.href;})"
        ".filter(function(h){return !/^(https?:|mailto:|chat:)/.test(h);}).join('\\n')");
    EXPECT_EQ(Evaluate(badLinks).toString().toStdString(), "");
    // Injected script would have renamed the page.
    QApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(Evaluate("document.title").toString(), QStringLiteral("Vexlo Pro"));
    // The program's own script still reaches the page (it writes and scrolls through it).
    m_view->AddMessage("09:01", 1, true, false, "Anna", "the last line");
    EXPECT_TRUE(
        WaitForPage(QStringLiteral("document.body.innerText.indexOf('the last line') >= 0"), true));
}

// A long chat: every block keeps its place in the live page and after the page is written
// again, outside texts that look like the page's own closing tags close nothing, the view
// stays at the end, and the saved page is the blocks themselves.
TEST_F(HtmlChatViewTest, ALongChatKeepsItsOrderAndItsEndThroughAppendsAndWholeWrites)
{
    MakeView();
    std::vector<QString> texts;
    for (const vexlo::test::HostileText& row : vexlo::test::HostileTexts()) {
        if (row.validUtf8 && row.singleLine && row.text.size() < 1000 &&
            row.text.find('\0') == std::string::npos)
            texts.push_back(QString::fromStdString(row.text));
    }
    for (const char* closing : {"</div>", "</div></div><div class='bunch'>", "</body></html>",
                                "<div class='message'>", "</table></td></tr>"})
        texts.push_back(QString::fromLatin1(closing));
    // The page is there before the chat goes on, so the lines below are written one by one.
    QStringList expected{QStringLiteral("the first line")};
    m_view->AddMessage("08:59", 1, true, false, "Anna", expected.front());
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 1));
    // Numbered lines between the outside texts, past several screens and bunches.
    int line = 0;
    for (int round = 0; round < 4; ++round) {
        for (const QString& text : texts) {
            const QString numbered = QStringLiteral("line %1 ").arg(line++) + text;
            m_view->AddMessage("09:00", round % 3, true, false, text, numbered);
            expected << numbered;
        }
        const QString info = QStringLiteral("line %1 info").arg(line++);
        m_view->AddInfoLine("09:01", info);
        expected << info;
    }
    const QString blocks =
        QStringLiteral("Array.from(document.querySelectorAll('div.message > div.text'))"
                       ".map(function(e){return e.textContent;})");
    // Every block sits in a bunch right under the body, none inside another block.
    const QString placed = QStringLiteral(
        "Array.from(document.querySelectorAll('div.message')).every(function(m){"
        "return m.parentElement.className=='bunch' && m.parentElement.parentElement=="
        "document.body;}) && !document.querySelector('div.message div.message')");
    const QString atEnd = QStringLiteral(
        "document.documentElement.scrollHeight > window.innerHeight * 3 && "
        "window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2");
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"),
                                int(expected.size())));
        EXPECT_EQ(Evaluate(blocks).toStringList(), expected);
        EXPECT_EQ(Evaluate(placed).toBool(), true);
        EXPECT_TRUE(WaitForPage(atEnd, true));
        EXPECT_EQ(Count("script"), 0);
        EXPECT_EQ(Evaluate("document.title").toString(), QStringLiteral("Vexlo Pro"));
    };
    check("appended");

    // The font change writes the whole page again; the next block goes on after it.
    GetSessionContext().settings.SetAt("UseChatLargeFont", "1");
    m_view->ApplyFont();
    m_view->AddMessage("09:02", 1, true, false, "Anna", "after the font");
    expected << QStringLiteral("after the font");
    check("written again");

    // Lines of the transcript put in front come first once the page is rendered.
    m_view->AddMessage("08:00", 2, false, true, "Anna", "older");
    m_view->RenderTranscript();
    expected.prepend(QStringLiteral("older"));
    m_view->AddMessage("09:03", 0, true, false, "Bob", "the newest");
    expected << QStringLiteral("the newest");
    check("with the transcript in front");

    // What is saved as the transcript is the head, the blocks and the end alone.
    const QString saved = m_view->GetPageHtml();
    EXPECT_EQ(saved, m_view->GetHead() + m_view->GetBody() + QStringLiteral("</body></html>\r\n"));
    EXPECT_FALSE(m_view->GetBody().contains(QStringLiteral("<div class='bunch'>")));
}

// A visitor or colleague who writes without end: the view keeps only the newest lines, in
// its memory and in the live page alike (older ones leave while the page is open, not only
// when it is written again), in order and shown from the end; a notice on top of the page
// and of the saved page tells that older lines left; a clear starts over without it.
TEST_F(HtmlChatViewTest, AFloodedChatKeepsAndShowsOnlyItsNewestLines)
{
    MakeView();
    std::vector<QString> texts;
    for (const vexlo::test::HostileText& row : vexlo::test::HostileTexts()) {
        if (row.validUtf8 && row.singleLine && row.text.size() < 1000 &&
            row.text.find('\0') == std::string::npos)
            texts.push_back(QString::fromStdString(row.text));
    }
    ASSERT_FALSE(texts.empty());
    QStringList all{QStringLiteral("line 0 first")};
    m_view->AddMessage("08:59", 1, true, false, "Anna", all.front());
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 1));
    // Past the bound by more than two bunches of blocks, so that older ones leave the open
    // page more than once.
    const int total = int(HtmlChatDlg::kMaxBlocks) + 137;
    for (int i = 1; i < total; ++i) {
        const QString& outside = texts[std::size_t(i) % texts.size()];
        all << QStringLiteral("line %1 ").arg(i) + outside;
        if (i % 97 == 0)
            m_view->AddInfoLine("09:00", all.back());
        else
            m_view->AddMessage("09:00", i % 3, true, false, outside, all.back());
    }
    const qsizetype kept = m_view->GetBody().count(QStringLiteral("<div class='message'>"));
    EXPECT_LE(kept, qsizetype(HtmlChatDlg::kMaxBlocks));
    EXPECT_GT(kept, qsizetype(HtmlChatDlg::kMaxBlocks) - 100);
    const QStringList newest = all.mid(all.size() - kept);
    const QString lines = QStringLiteral("document.querySelectorAll('div.bunch > div.message')");
    ASSERT_TRUE(WaitForPage(lines + QStringLiteral(".length"), int(kept)));
    EXPECT_EQ(Evaluate(QStringLiteral("Array.from(%1).map(function(e){"
                                      "return e.querySelector('div.text').textContent;})")
                           .arg(lines))
                  .toStringList(),
              newest);
    // Besides the notice, every block sits in a bunch right under the body.
    EXPECT_EQ(Count("div.message"), kept + 1);
    EXPECT_EQ(Evaluate(QStringLiteral("document.querySelectorAll('body > div.bunch').length > 1 "
                                      "&& !document.querySelector('div.message div.message')"))
                  .toBool(),
              true);
    const QString notice =
        QString::fromStdString(FormatResString(61674, std::to_string(HtmlChatDlg::kMaxBlocks)));
    EXPECT_EQ(Evaluate("document.querySelector('body > div.message div.text').textContent")
                  .toString()
                  .trimmed(),
              notice);
    EXPECT_TRUE(WaitForPage(QStringLiteral("window.scrollY + window.innerHeight >= "
                                           "document.documentElement.scrollHeight - 2"),
                            true));
    EXPECT_EQ(Count("script"), 0);
    EXPECT_EQ(Evaluate("document.title").toString(), QStringLiteral("Vexlo Pro"));

    // What is saved says so too, and holds the kept lines alone.
    const QString saved = m_view->GetPageHtml();
    EXPECT_TRUE(saved.contains(notice));
    EXPECT_LT(saved.indexOf(notice), saved.indexOf(m_view->GetBody()));
    EXPECT_FALSE(saved.contains(QStringLiteral("line 0 first")));

    m_view->Clear();
    m_view->AddMessage("10:00", 1, true, false, "Anna", "after the clear");
    EXPECT_FALSE(m_view->GetPageHtml().contains(notice));
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 1));
}

struct BoundCase
{
    const char* name;
    int lines;
    int lineChars;
    bool inFront; // the lines come as a transcript put in front, then one live line
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class HtmlChatViewBoundTest : public HtmlChatViewTest,
                              public ::testing::WithParamInterface<BoundCase>
{
};

// A hidden view (no browser) holds the chat in its memory alone: there too it keeps at most
// the newest lines and text the bounds allow, the newest line whatever its size, and the
// saved page tells that older lines left.
TEST_P(HtmlChatViewBoundTest, TheViewKeepsOnlyTheNewestLinesItsBoundsAllow)
{
    const BoundCase& c = GetParam();
    m_view = std::make_unique<HtmlChatDlg>(nullptr, false);
    const QString filler(c.lineChars, QLatin1Char('x'));
    for (int i = 0; i < c.lines; ++i) {
        const QString text = QStringLiteral("line %1 ").arg(i) + filler;
        if (c.inFront)
            m_view->AddMessage("08:00", 2, false, true, "Anna", text);
        else
            m_view->AddInfoLine("09:00", text);
    }
    if (c.inFront)
        m_view->RenderTranscript();
    const QString last = QStringLiteral("the newest ") + filler;
    m_view->AddInfoLine("09:01", last);
    EXPECT_EQ(m_view->GetBrowserDlg()->GetBrowser(), nullptr);

    const QString& body = m_view->GetBody();
    EXPECT_LE(body.count(QStringLiteral("<div class='message'>")),
              qsizetype(HtmlChatDlg::kMaxBlocks));
    EXPECT_LE(std::size_t(body.size()) * sizeof(QChar),
              HtmlChatDlg::kMaxBodyBytes + std::size_t(last.size()) * sizeof(QChar) + 1000);
    // The newest line whole (short needles: a search for a huge one is slow in such a text).
    const qsizetype newest = body.lastIndexOf(QStringLiteral("the newest "));
    ASSERT_GE(newest, 0);
    EXPECT_GE(body.size() - newest, last.size());
    EXPECT_FALSE(body.contains(QStringLiteral("line 0 ")));
    EXPECT_TRUE(m_view->GetPending().isEmpty());
    EXPECT_TRUE(m_view->GetPageHtml().contains(
        QString::fromStdString(FormatResString(61674, std::to_string(HtmlChatDlg::kMaxBlocks)))));
}

const BoundCase kBoundCases[] = {
    {"ManyLines", int(HtmlChatDlg::kMaxBlocks) * 2 + 3, 10, false},
    {"HugeLines", 20, 1000 * 1000, false},
    {"LongTranscriptInFront", int(HtmlChatDlg::kMaxBlocks) + 60, 10, true},
};

INSTANTIATE_TEST_SUITE_P(Bounds, HtmlChatViewBoundTest, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A script element written into the page by a message cannot run, and the page cannot open
// windows on its own.
TEST_F(HtmlChatViewTest, ThePagePolicyRefusesScriptElements)
{
    MakeView();
    m_view->AddMessage("09:00", 1, true, false, "Anna", "hello");
    ASSERT_TRUE(WaitForPage(QStringLiteral("document.querySelectorAll('div.message').length"), 1));
    Evaluate(
        QStringLiteral("var s=document.createElement('script');"
                       "s.textContent=\"document.title='ran'\";document.body.appendChild(s);"
                       "var i=document.createElement('img');i.setAttribute('onerror',"
                       "\"document.title='ran'\");i.src='nothing:';document.body.appendChild(i);"
                       "0"));
    QApplication::processEvents(QEventLoop::AllEvents, 300);
    EXPECT_EQ(Evaluate("document.title").toString(), QStringLiteral("Vexlo Pro"));
}
