/*
 * Drives chats with visitors, a conference and an outside contact through the program's own
 * windows, and compares both ends: the command lines the test server recorded and the text the web
 * page shows. Input enters as lines pushed by the server or, where a test starts no server, as
 * Chat objects handed to ChatManager. Tests that read the page reach it from the chat through its
 * frame, chat window, message view and browser. Server lines and page scripts are answered later,
 * so waiting goes through RunUntil, which runs the event queues meanwhile. The managers, settings
 * and frame factory are shared between tests, so SetUp prepares them and TearDown clears up.
 */
#include "contacts/rizerod_store.h"
#include "controls/web_browser.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/chat_dlg_window.h"
#include "conversations/ui/chat_frame_window.h"
#include "conversations/ui/chat_pane.h"
#include "conversations/ui/html_chat_dlg.h"
#include "conversations/ui/web_browser_dlg.h"
#include "platform/ui/commands.h"
#include "platform/win/message.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace vexlo;
using namespace vexlo::testserver;

namespace {

// The account that signs in. The same text stands in the pushed VAZO1006S lines as the operator of
// the chat, and comes back in the typing notices the server receives.
constexpr const char* kLogin = "op@example.com";

// A visitor's chat from the take to the closed tab, against the test server, with the
// program's own frame, window and message view (offscreen): what the server receives is
// recorded, and what the operator sees is read from the page.
class ChatWindowEndToEndTest : public test::SignInFixture
{
protected:
    // The application object comes first because widgets and web pages cannot exist without one.
    // The settings are written after the base fixture's own set-up and before a chat is opened.
    // "ChatWindowStack" at "1" puts the chats in one shared frame; two tests further down set it
    // themselves to get a frame per chat.
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        GetSessionContext().communicatorMode = false;
        Preferences& settings = GetSessionContext().settings;
        settings.SetAt("ChatWindowStack", "1");
        settings.SetAt("ShowPrechatDetails", "1");
        settings.SetAt("Autoenter", "1");
        VisitorsManager::Instance().Clear();
        // Makes ChatFrameWindow the frame type the chats get, which the tests count on when they
        // cast GetFrame() to it.
        ChatFrameWindow::Install();
    }
    // Takes things down in reverse: the chat windows go while the visitors and the session are
    // still there, pending events are then run, and the frame factory and the shared lists are
    // reset before the base fixture ends the session.
    void TearDown() override
    {
        ChatManager::Instance().CloseAllChatWindows();
        QApplication::processEvents();
        SetChatFrameFactory(nullptr);
        VisitorsManager::Instance().Clear();
        GetRightsManager().ClearRights();
        SignInFixture::TearDown();
    }

    // Runs the program's queue and Qt's events until the condition holds.
    static bool RunUntil(const std::function<bool()>& condition)
    {
        // The wait is bounded by kGuardMs, so a condition that stays false ends in a failed
        // expectation and not in a hanging test. The condition is called once more for the return
        // value, so it has to bear being evaluated again after it was met.
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < test::kGuardMs) {
            // Both queues are needed: messages posted through the platform layer and Qt's own
            // events. The limit of 10 milliseconds brings the loop back to the condition and the
            // clock even when events keep coming.
            platform::PumpMessages();
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return condition();
    }

    // Turns the page's asynchronous script call into a plain return value by running events until
    // the callback has set the flag. If no answer comes in time, the expectation fails and the
    // string returned is empty. EXPECT is used because googletest's ASSERT macros need a function
    // that returns void.
    QString Evaluate(QWebEnginePage* page, const QString& script)
    {
        // Shared with the answer: one that comes after the wait gave up has somewhere to go.
        const auto answer = std::make_shared<std::pair<bool, QString>>(false, QString());
        // The callback holds its own copy of the shared pointer. It captures nothing by reference,
        // since it may run after this function has returned.
        page->runJavaScript(script, [answer](const QVariant& result) {
            answer->second = result.toString();
            answer->first = true;
        });
        EXPECT_TRUE(RunUntil([&] { return answer->first; }));
        return answer->second;
    }
    // Waits until the page's text holds the text.
    bool PageShows(QWebEnginePage* page, const QString& text)
    {
        // Keeps the text read last, so that a failure can tell what the page held instead.
        QString last;
        // The condition calls Evaluate, which runs a wait of its own inside this one. Each round
        // therefore asks the page afresh, and a line added late is still found.
        const bool ok = RunUntil([&] {
            // A document that is still loading may have no body yet. The empty text then counts as
            // "not shown yet" and the wait goes on, where reading innerText of null would raise a
            // script error.
            last = Evaluate(page, QStringLiteral("document.body ? document.body.innerText : ''"));
            return last.contains(text);
        });
        if (!ok)
            ADD_FAILURE() << "the page lacks \"" << text.toStdString()
                          << "\": " << last.toStdString();
        return ok;
    }

    // Picks the recorded lines whose first field is one of six chat commands and keeps their order
    // of arrival. Sign-in and other traffic drops out, so a test can compare the whole list. A
    // test about another command has to add its code here or look at the received lines itself.
    std::vector<std::string> ChatCommands() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_server->GetReceivedLines()) {
            // The code is what stands before the first "^". For a line without one, find gives
            // npos and substr takes the whole line.
            const std::string code = line.substr(0, line.find('^'));
            if (code == "VAZO0080C" || code == "VAZO0010C" || code == "VAZO0012C" ||
                code == "VAZO0002P" || code == "VAZO0045C" || code == "VAZO0034C")
                lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(ChatWindowEndToEndTest, TakeExchangeLeaveAndClose)
{
    StartServer([](TestServer& server) {
        server.Always(LoginRule());
        // The server's half of the take: the client's VAZO0080C for this visitor is answered with
        // two lines. The second one announces the chat and carries the group "1024" that the later
        // commands name, and the pre-chat answer 4711 that the page is expected to show.
        server.Always(When("VAZO0080C^v1001")
                          .Reply("VAZO0080R^v1001^1^$")
                          .Reply("VAZO1006S^v1001^Anna^" + std::string(kLogin) +
                                 "^$^$^1024^en^1^order=4711^$^order=Order%20number"));
    });
    UseProfile(kLogin);
    ASSERT_TRUE(SignIn());
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");

    m_server->Push("VAZO0007R^v1001^VAZO1001S^b.example^https://shop.example.com/^$^$^$^$^$^$^"
                   "Anna^1^0^1^0^0^$^1^$^$^$^192.0.2.2^$^$^$^$^$^$");
    m_server->Push("VAZO1005S^v1001");
    m_server->Push("VAZO1002S^v1001");
    // The three pushed lines are worked off while events run. FindVisitor may still return null in
    // the first rounds, so the condition tests the visitor before asking its state. Accept() below
    // needs the visitor to be found.
    ASSERT_TRUE(RunUntil([] {
        const ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1001", false);
        return anna && anna->GetState() == kVisitorQueued;
    }));

    // The take: the server announces the chat, and the window waits hidden for the operator.
    ASSERT_TRUE(VisitorsManager::Instance().FindVisitor("v1001", false)->Accept());
    ChatManager& chats = ChatManager::Instance();
    // Accept() only starts the take. The chat exists once the server's answer has come back and
    // been handled.
    ASSERT_TRUE(RunUntil([&] { return chats.FindChat("v1001") != nullptr; }));
    ChatDlg* dlg = chats.FindChat("v1001");
    // The group is the seventh field of the VAZO1006S line in the rule above.
    EXPECT_EQ(dlg->GetGroupId(), "1024");
    auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isVisible());

    // Opened as from the incoming-chat popup.
    chats.OpenVisitorChat("v1001");
    ASSERT_TRUE(frame->isVisible());
    ASSERT_EQ(frame->GetTabs()->count(), 1);
    EXPECT_EQ(frame->GetTabs()->tabText(0), QStringLiteral("Anna"));
    ChatDlgWindow* window = frame->GetChatWindow(dlg);
    ASSERT_NE(window, nullptr);
    WebBrowser* browser = window->GetMessageView()->GetBrowserDlg()->GetBrowser();
    ASSERT_NE(browser, nullptr) << GetWebBrowserError().toStdString();
    QWebEnginePage* page = qobject_cast<QWebEngineView*>(browser->GetWidget())->page();
    // The name stands between U+2068 and U+2069, the Unicode marks that isolate a piece of text
    // from the writing direction around it. They are part of the page's text, so the expected
    // string has to contain them.
    ASSERT_TRUE(PageShows(page, QStringLiteral("\u2068Anna\u2069 has joined the chat.")));
    EXPECT_TRUE(PageShows(page, QStringLiteral("4711"))) << "her pre-chat answers";

    // Her line, then the operator's: typed (a typing notice) and sent with Enter.
    m_server->Push("VAZO0006R^v1001^Hello, is my order on its way?^Anna^1024^$^1001^1^0");
    ASSERT_TRUE(PageShows(page, QStringLiteral("Hello, is my order on its way?")));
    // Keys are sent straight to the input widget, so the test does not depend on which window has
    // the focus.
    RichEdit* input = window->GetInputPane()->GetInput();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("Y"));
    QApplication::sendEvent(input, &key);
    // Replaces the "Y" typed above, which was there to start the typing notice. The line sent is
    // then exactly this text.
    input->setPlainText(QStringLiteral("Yes, it left today <b>&</b>"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(input, &enter);
    // Waits for the server before looking at the page, so a line that was shown but not sent fails
    // here.
    ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0010C^$^1024"), test::kServerGuard));
    EXPECT_TRUE(PageShows(page, QStringLiteral("Yes, it left today <b>&</b>")))
        << "shown as typed, not as markup";
    // Sending empties the input, ready for the next line.
    EXPECT_TRUE(input->toPlainText().isEmpty());

    // She leaves the chat group: the window says so and takes no more input (what is in it
    // stays readable).
    m_server->Push("VAZO0016R^1024^v1001^$^0");
    ASSERT_TRUE(PageShows(page, QStringLiteral("\u2068Anna\u2069 has left the chat.")));
    EXPECT_FALSE(input->IsEditable());
    EXPECT_FALSE(window->GetInputPane()->GetSendButton()->isEnabled());

    // Closing her tab: the group left the chat already, so nothing is saved a second time.
    frame->CloseTab(0);
    EXPECT_EQ(frame->GetTabs()->count(), 0);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(dlg->GetTabIndex(), -1);
    EXPECT_EQ(chats.FindChat("v1001"), dlg) << "the conversation is kept";

    // The lines reach the server's record after the client has sent them, so the test waits for
    // four before comparing.
    ASSERT_TRUE(RunUntil([&] { return ChatCommands().size() >= 4; }));
    // The typing notice goes on with 1 and off with 0 before the text itself. On the wire the
    // text's markup characters are entities, "<b>" being "&lt;b&gt;", and "&#45;" is a hyphen.
    // VAZO0045C, the line the next test expects from closing a live chat, must be missing here.
    EXPECT_EQ(ChatCommands(), (std::vector<std::string>{
                                  "VAZO0080C^v1001",
                                  "VAZO0002P^1024^ZTOP0003S&#45;op@example.com&#45;1",
                                  "VAZO0002P^1024^ZTOP0003S&#45;op@example.com&#45;0",
                                  "VAZO0010C^$^1024^Yes, it left today &lt;b&gt;&amp;&lt;/b&gt;^0",
                              }));
}

TEST_F(ChatWindowEndToEndTest, ClosingTheTabOfALiveChatSavesIt)
{
    StartServer([](TestServer& server) { server.Always(LoginRule()); });
    UseProfile(kLogin);
    ASSERT_TRUE(SignIn());
    m_server->Push("VAZO0007R^v1002^VAZO1001S^c.example^https://shop.example.com/^$^$^$^$^$^$^"
                   "Tom^1^0^1^0^0^$^1^$^$^$^192.0.2.3^$^$^$^$^$^$");
    // No take comes first here: the server announces the chat by itself, and that is enough for
    // the manager to create it. 1030 is the group the closing line has to name.
    m_server->Push("VAZO1006S^v1002^Tom^" + std::string(kLogin) + "^$^$^1030^en^1^$^$^$");
    ChatManager& chats = ChatManager::Instance();
    ASSERT_TRUE(RunUntil([&] { return chats.FindChat("v1002") != nullptr; }));
    ChatDlg* dlg = chats.OpenVisitorChat("v1002");
    auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
    ASSERT_NE(frame, nullptr);
    WebBrowser* browser =
        frame->GetChatWindow(dlg)->GetMessageView()->GetBrowserDlg()->GetBrowser();
    ASSERT_NE(browser, nullptr) << GetWebBrowserError().toStdString();
    QWebEnginePage* page = qobject_cast<QWebEngineView*>(browser->GetWidget())->page();
    // Used for three checks: the first showing, the showing after the chat is opened again, and
    // the count of how often it stands there.
    const QString joined = QStringLiteral("\u2068Tom\u2069 has joined the chat.");
    ASSERT_TRUE(PageShows(page, joined));
    frame->CloseTab(dlg->GetTabIndex());
    // Tom has not left, so closing the tab ends the conversation for the server too. In the test
    // above Anna had left already and no such line went out.
    ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0045C^1030"), test::kServerGuard));
    EXPECT_FALSE(frame->isVisible());
    // The closed chat's page is let go until it is opened again.
    EXPECT_EQ(page->lifecycleState(), QWebEnginePage::LifecycleState::Discarded);

    // Opened again, the same window comes back in a new tab, its page loaded again with what
    // it showed, once.
    EXPECT_EQ(chats.OpenVisitorChat("v1002"), dlg);
    // The closed tab had been taken out of the frame, so the new one gets the first index again.
    EXPECT_EQ(dlg->GetTabIndex(), 0);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    ASSERT_TRUE(PageShows(page, joined));
    // The lines are put into the reloaded page again. A count of 2 would mean they were added to
    // text that was still there.
    EXPECT_EQ(Evaluate(page, QStringLiteral("document.body.innerText")).count(joined), 1);
}

// Control characters in a pasted text show nowhere in the input: the visitor receives the line
// the operator sees, without them, and the operator's own view shows the same line.
TEST_F(ChatWindowEndToEndTest, AControlCharacterPastedInTheInputIsNotSent)
{
    StartServer([](TestServer& server) { server.Always(LoginRule()); });
    UseProfile(kLogin);
    ASSERT_TRUE(SignIn());
    m_server->Push("VAZO0007R^v1003^VAZO1001S^d.example^https://shop.example.com/^$^$^$^$^$^$^"
                   "Ida^1^0^1^0^0^$^1^$^$^$^192.0.2.4^$^$^$^$^$^$");
    m_server->Push("VAZO1006S^v1003^Ida^" + std::string(kLogin) + "^$^$^1040^en^1^$^$^$");
    ChatManager& chats = ChatManager::Instance();
    ASSERT_TRUE(RunUntil([&] { return chats.FindChat("v1003") != nullptr; }));
    ChatDlg* dlg = chats.OpenVisitorChat("v1003");
    auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
    ASSERT_NE(frame, nullptr);
    ChatDlgWindow* window = frame->GetChatWindow(dlg);
    WebBrowser* browser = window->GetMessageView()->GetBrowserDlg()->GetBrowser();
    ASSERT_NE(browser, nullptr) << GetWebBrowserError().toStdString();
    QWebEnginePage* page = qobject_cast<QWebEngineView*>(browser->GetWidget())->page();
    // One input serves the five cases in turn. Each case starts from an empty field because the
    // Enter of the case before cleared it, and the comparison with "shown" relies on that.
    RichEdit* input = window->GetInputPane()->GetInput();
    // "pasted" is a std::string because one case has a NUL inside, at which a plain C string would
    // end. The three expectations are apart because a line break differs in each place: "\n" in
    // the input, "<BR>" in the sent line, a new line in the view.
    struct Case
    {
        const char* name;
        std::string pasted;
        const char* shown;  // in the input
        const char* sent;   // the text field of the line the server receives
        const char* viewed; // in the operator's own view
    };
    // The NUL case gives its length, 6 + 1 + 5 = 12, since the literal alone would be cut to
    // "before". The escape sequences lose just their ESC byte, so "[31m" stays as ordinary text.
    // In the last case tab and line break are kept, "\r\n" becomes one "\n", and the view is
    // searched for the last line alone.
    const Case cases[] = {
        {"Escape", "colour \x1B[31mred\x1B[0m", "colour [31mred[0m", "colour [31mred[0m",
         "colour [31mred[0m"},
        {"BellAndBackspace", "ring\x07 back\x08 space", "ring back space", "ring back space",
         "ring back space"},
        {"Nul", std::string("before\0after", 12), "beforeafter", "beforeafter", "beforeafter"},
        {"UnitAndRecordSeparators", "a\x1F b\x1E c\x01", "a b c", "a b c", "a b c"},
        {"TabAndLinesStay", "one\ttwo\r\nthree", "one\ttwo\nthree", "one\ttwo<BR>three", "three"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length is passed along here too, so the NUL reaches the clipboard.
        QGuiApplication::clipboard()->setText(
            QString::fromUtf8(c.pasted.data(), static_cast<qsizetype>(c.pasted.size())));
        // Pasting by Ctrl+V takes the input's own paste handling. Setting the text directly would
        // go round it.
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(input, &paste);
        EXPECT_EQ(input->toPlainText(), QString::fromUtf8(c.shown));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(input, &enter);
        // The whole line is compared, from the command to the closing field, so an extra byte
        // before or after the text is noticed.
        const std::string line = "VAZO0010C^$^1040^" + std::string(c.sent) + "^0";
        // Searches the full record, as the lines of the earlier cases are still in it.
        EXPECT_TRUE(RunUntil([&] {
            const std::vector<std::string> sent = ChatCommands();
            return std::find(sent.begin(), sent.end(), line) != sent.end();
        })) << "never received: "
            << line;
        EXPECT_TRUE(PageShows(page, QString::fromUtf8(c.viewed)));
    }
    // A last look at everything the server received, not just the chat lines. The cast matters
    // where char is signed: bytes of 0x80 and above would be negative and count as control
    // characters. The tab is let through because the last case sends one.
    for (const std::string& line : m_server->GetReceivedLines()) {
        EXPECT_EQ(std::count_if(
                      line.begin(), line.end(),
                      [](char ch) { return static_cast<unsigned char>(ch) < 0x20 && ch != '\t'; }),
                  0)
            << line;
    }
}

// A conference window offers its older lines: the period clicked asks the server with the
// conference's own group, and the window keeps the period for the lines that come back.
TEST_F(ChatWindowEndToEndTest, AConferenceAsksItsOlderLinesWithItsOwnGroup)
{
    StartServer([](TestServer& server) { server.Always(LoginRule()); });
    UseProfile(kLogin);
    ASSERT_TRUE(SignIn());
    // A conference is opened by its group id with no visitor involved. "3400" is what the history
    // request has to carry.
    ChatDlg* dlg = ChatManager::Instance().OpenConferenceChat("3400", true);
    auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
    ASSERT_NE(frame, nullptr);
    HtmlChatDlg* view = frame->GetChatWindow(dlg)->GetMessageView();
    EXPECT_TRUE(view->GetHead().contains(QLatin1String("chat:yesterday")));

    // The time is passed in, so the result does not hang on the clock: one day is 86400 seconds,
    // and the history start must be 1700000000 - 86400 = 1699913600.
    const std::int64_t now = 1700000000;
    EXPECT_TRUE(view->OnHistoryCommand(HtmlChatDlg::kCommandHistoryYesterday, now));
    EXPECT_EQ(dlg->GetHistoryStart(), now - 24 * 60 * 60);
    ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0098C^3400"), test::kServerGuard));
}

TEST_F(ChatWindowEndToEndTest, ClosingTheFrameEndsEveryTabsTalkAndCloseWindowEndsNone)
{
    StartServer([](TestServer& server) { server.Always(LoginRule()); });
    UseProfile(kLogin);
    ASSERT_TRUE(SignIn());
    // The two visitors differ in their ids alone at this point. The chat lines below give them the
    // groups 1031 and 1032, by which the closing lines are told apart.
    for (const char* id : {"v1003", "v1004"}) {
        m_server->Push("VAZO0007R^" + std::string(id) +
                       "^VAZO1001S^c.example^https://shop.example.com/^$^$^$^$^$^$^"
                       "Tom^1^0^1^0^0^$^1^$^$^$^192.0.2.3^$^$^$^$^$^$");
    }
    m_server->Push("VAZO1006S^v1003^Tom^" + std::string(kLogin) + "^$^$^1031^en^1^$^$^$");
    m_server->Push("VAZO1006S^v1004^Ann^" + std::string(kLogin) + "^$^$^1032^en^1^$^$^$");
    ChatManager& chats = ChatManager::Instance();
    ASSERT_TRUE(RunUntil(
        [&] { return chats.FindChat("v1003") != nullptr && chats.FindChat("v1004") != nullptr; }));
    // The order of opening is the order of the tabs: v1003, v1004, then the outside contact. The
    // list of closing lines at the end follows it.
    ChatDlg* typing = chats.OpenVisitorChat("v1003");
    chats.OpenVisitorChat("v1004");
    // A contact on an outside network: its lines open a talk archived on the server.
    GetRizerodStore().StoreNewRizerod("ci1", {{"name", "Ivan"}, {"ICQ", "555"}}, true);
    ChatDlg* outside = chats.OpenRizerodChat("ci1", "ICQ");
    ASSERT_NE(outside, nullptr);
    // Archiving a line gives the chat a talk id. It is non-zero while the talk is open and serves
    // below to see when the talk ends.
    ASSERT_TRUE(outside->ArchiveToServer("ci1", "ICQ", "Hello"));
    const std::int32_t talk = outside->GetTalkId();
    ASSERT_NE(talk, 0);
    // Leaves a typing notice switched on for group 1031, which the close then has to switch off.
    typing->OnLocalTyping();
    auto* frame = dynamic_cast<ChatFrameWindow*>(typing->GetFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetTabCount(), 3);

    // 32839 is the command of "Close Window". It hides the frame as the close button does but
    // leaves the talks running, which the unchanged talk id shows.
    ASSERT_TRUE(frame->GetRouter().Invoke(32839));
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(outside->GetTalkId(), talk) << "Close Window ends no talk";

    // Brings the hidden frame back, so that close() acts on a visible window.
    chats.OpenVisitorChat("v1004");
    ASSERT_TRUE(frame->isVisible());
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(frame->GetTabCount(), 3) << "the tabs stay";
    EXPECT_EQ(outside->GetTalkId(), 0);
    // The outside network's chat is the last tab: its talk ends last.
    ASSERT_TRUE(
        m_server->WaitForCommand(Pattern("VAZO0034C^" + std::to_string(talk)), test::kServerGuard));
    // Everything that ends a talk came with the close, once each, none with Close Window.
    std::vector<std::string> ends;
    // Collects the lines that end something, and the typing notices with them. rfind with position
    // 0 matches at the start of the line alone, so a code inside a text is not taken for a
    // command.
    for (const std::string& line : ChatCommands()) {
        if (line.rfind("VAZO0034C", 0) == 0 || line.rfind("VAZO0045C", 0) == 0 ||
            line.find("ZTOP0003S&#45;") != std::string::npos)
            ends.push_back(line);
    }
    const std::string own = std::string(kLogin);
    // Group 1031 has three lines because of its typing notice: on, off, then the end of its chat.
    // Group 1032 was not typing and has one. A second VAZO0045C for a group would mean that "Close
    // Window" had ended it as well.
    EXPECT_EQ(ends, (std::vector<std::string>{
                        "VAZO0002P^1031^ZTOP0003S&#45;" + own + "&#45;1",
                        "VAZO0002P^1031^ZTOP0003S&#45;" + own + "&#45;0",
                        "VAZO0045C^1031",
                        "VAZO0045C^1032",
                        "VAZO0034C^" + std::to_string(talk),
                    }));
}

} // namespace

namespace {

// The ways a frame can go out of sight: close() on the frame, the menu command 32839, and
// CloseTab(0) on a frame with a single tab.
enum class FrameClose {
    CloseButton,
    CloseWindowCommand,
    LastTabClosed,
};

struct FrameCloseCase
{
    const char* stack; // "ChatWindowStack"
    FrameClose how;
};

// A frame closed with its chats in it is only hidden, its chats kept for the rest of the run
// (with a frame per chat, every chat the operator ends): their pages are let go as a closed
// tab's is, and so is the frame's window-sized picture; a chat opened again shows its lines
// once more in a frame painted anew.
TEST_F(ChatWindowEndToEndTest, AClosedFrameKeepsNeitherPagesNorPictureUntilOpenedAgain)
{
    // The shared frame is not paired with LastTabClosed: it holds three tabs here, and one
    // CloseTab(0) would leave two of them and the frame open.
    const FrameCloseCase cases[] = {{"0", FrameClose::CloseButton},
                                    {"0", FrameClose::CloseWindowCommand},
                                    {"0", FrameClose::LastTabClosed},
                                    {"1", FrameClose::CloseButton},
                                    {"1", FrameClose::CloseWindowCommand}};
    const std::string hostile = test::HostileTexts().front().text;
    ChatManager& chats = ChatManager::Instance();
    // Counts on across the cases, so ids run from w1 to w15 and groups from 1101 to 1115. No case
    // can meet a chat kept from an earlier one.
    int visitors = 0;
    for (const FrameCloseCase& c : cases) {
        SCOPED_TRACE(std::string("stacked ") + c.stack + ", way " +
                     std::to_string(static_cast<int>(c.how)));
        // Set before the case opens its chats, since it decides how many frames they get.
        GetSessionContext().settings.SetAt("ChatWindowStack", c.stack);
        std::vector<std::tuple<std::string, ChatDlg*, QWebEnginePage*>> opened;
        std::vector<ChatFrameWindow*> frames;
        for (int i = 0; i < 3; ++i) {
            const std::string id = "w" + std::to_string(++visitors);
            // No server is started here: the visitor is entered in the list by hand, with the id
            // doubling as the nick, and the line goes directly to the manager, which creates the
            // chat from it.
            ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
            visitor->SetProperty(id, "nick");
            VisitorsManager::Instance().AddVisitor(visitor.Get());
            Chat line;
            line.protocol = "ZENTRAVO";
            line.text = "Hello " + id + " " + hostile;
            line.from = id;
            line.userId = id;
            line.name = id;
            line.group = std::to_string(1100 + visitors);
            ASSERT_TRUE(chats.HandleVisitorMessage(line));
            ChatDlg* dlg = chats.OpenVisitorChat(id);
            ASSERT_NE(dlg, nullptr);
            auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
            ASSERT_NE(frame, nullptr);
            ASSERT_TRUE(frame->isVisible());
            // With a shared frame the three chats return the same pointer. It is kept once, so the
            // loop below closes each frame one time.
            if (std::find(frames.begin(), frames.end(), frame) == frames.end())
                frames.push_back(frame);
            WebBrowser* browser =
                frame->GetChatWindow(dlg)->GetMessageView()->GetBrowserDlg()->GetBrowser();
            ASSERT_NE(browser, nullptr) << GetWebBrowserError().toStdString();
            QWebEnginePage* page = qobject_cast<QWebEngineView*>(browser->GetWidget())->page();
            // The line has to be on the page before the frame is closed, so that a loaded page is
            // what gets discarded.
            ASSERT_TRUE(PageShows(page, QString::fromStdString("Hello " + id)));
            opened.emplace_back(id, dlg, page);
        }
        EXPECT_EQ(frames.size(), std::string(c.stack) == "1" ? 1u : 3u);

        for (ChatFrameWindow* frame : frames) {
            ASSERT_NE(frame->backingStore(), nullptr);
            EXPECT_EQ(frame->backingStore()->size(), frame->size()) << "painted while shown";
            if (c.how == FrameClose::CloseWindowCommand)
                ASSERT_TRUE(frame->GetRouter().Invoke(32839));
            else if (c.how == FrameClose::LastTabClosed)
                frame->CloseTab(0);
            else
                frame->close();
            EXPECT_FALSE(frame->isVisible());
            // Comparing the area with 1 accepts an empty picture as well as one of a single pixel.
            const QSize kept = frame->backingStore()->size();
            EXPECT_LE(kept.width() * kept.height(), 1) << kept.width() << "x" << kept.height();
        }
        for (const auto& [id, dlg, page] : opened) {
            EXPECT_EQ(chats.FindChat(id), dlg) << "the chat is kept";
            EXPECT_EQ(page->lifecycleState(), QWebEnginePage::LifecycleState::Discarded) << id;
        }

        // One chat of the case is enough to show the way back: same chat object, same page object,
        // active again and with its line in it once.
        const auto& [id, first, page] = opened.front();
        const QString hello = QString::fromStdString("Hello " + id);
        EXPECT_EQ(chats.OpenVisitorChat(id), first);
        EXPECT_EQ(page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
        ASSERT_TRUE(PageShows(page, hello));
        EXPECT_EQ(Evaluate(page, QStringLiteral("document.body.innerText")).count(hello), 1);
        auto* shown = dynamic_cast<ChatFrameWindow*>(first->GetFrame());
        ASSERT_NE(shown, nullptr);
        // Painting happens while events run, so the size of the picture is waited for and not
        // compared at once.
        EXPECT_TRUE(RunUntil([shown] { return shown->backingStore()->size() == shown->size(); }))
            << "painted anew";
        // Ends the case's windows before the next case changes the setting. The frame, chat and
        // page pointers collected above are not used after this.
        chats.CloseAllChatWindows();
        QApplication::processEvents();
    }
}

// The operator prints a chat and closes it before its page is printed (the print runs on in
// the engine): the page is kept until the print is done, the print ends printed, and the
// page goes once it has. Let go in the middle of the print, the engine took the whole
// program down.
TEST_F(ChatWindowEndToEndTest, AChatClosedWhileItsPageIsPrintingIsPrintedAndLetGoAfter)
{
    const FrameClose ways[] = {FrameClose::CloseButton, FrameClose::CloseWindowCommand,
                               FrameClose::LastTabClosed};
    // With a frame per chat, each of the three ways hides the frame, CloseTab(0) included.
    GetSessionContext().settings.SetAt("ChatWindowStack", "0");
    const std::string hostile = test::HostileTexts().front().text;
    ChatManager& chats = ChatManager::Instance();
    int visitors = 0;
    for (const FrameClose how : ways) {
        SCOPED_TRACE(static_cast<int>(how));
        const std::string id = "p" + std::to_string(++visitors);
        ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
        visitor->SetProperty(id, "nick");
        VisitorsManager::Instance().AddVisitor(visitor.Get());
        Chat line;
        line.protocol = "ZENTRAVO";
        line.text = "Print " + id + " " + hostile;
        line.from = id;
        line.userId = id;
        line.name = id;
        line.group = std::to_string(1200 + visitors);
        ASSERT_TRUE(chats.HandleVisitorMessage(line));
        ChatDlg* dlg = chats.OpenVisitorChat(id);
        ASSERT_NE(dlg, nullptr);
        auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
        ASSERT_NE(frame, nullptr);
        HtmlChatDlg* view = frame->GetChatWindow(dlg)->GetMessageView();
        WebBrowser* browser = view->GetBrowserDlg()->GetBrowser();
        ASSERT_NE(browser, nullptr) << GetWebBrowserError().toStdString();
        QWebEnginePage* page = qobject_cast<QWebEngineView*>(browser->GetWidget())->page();
        const QString text = QString::fromStdString("Print " + id);
        ASSERT_TRUE(PageShows(page, text));

        // Created anew for each way, so a PDF left by the round before cannot pass for this one's.
        // It stands before the printer and so outlives it.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("chat.pdf")));
        // Counting the answers tells a print that reported twice from one that reported once,
        // which the flag alone could not. Both variables are captured by reference and are read
        // after the wait below.
        int answers = 0;
        bool printed = false;
        // A true result means the print was started; how it went comes later through the callback.
        // No events are run between this call and the closing of the frame, so the answer cannot
        // have been handled yet.
        ASSERT_TRUE(view->PrintTo(&printer, [&](bool ok) {
            printed = ok;
            ++answers;
        }));
        if (how == FrameClose::CloseWindowCommand)
            ASSERT_TRUE(frame->GetRouter().Invoke(32839));
        else if (how == FrameClose::LastTabClosed)
            frame->CloseTab(0);
        else
            frame->close();
        // The frame disappears at once. It does not wait for the print, which goes on with the
        // page out of sight.
        ASSERT_FALSE(frame->isVisible());

        ASSERT_TRUE(RunUntil([&] { return answers > 0; }));
        EXPECT_EQ(answers, 1);
        EXPECT_TRUE(printed);
        // Looks at the file itself, beyond the reported success: a PDF begins with the five bytes
        // "%PDF-".
        QFile file(printer.outputFileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
        // The page may be let go some time after the answer, so this is a wait. In the tests
        // without a print the page is expected to be discarded as soon as the close returns.
        EXPECT_TRUE(RunUntil([page] {
            return page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
        })) << "let go once printed";

        // Opening the chat again shows that keeping the page for the print did not upset the usual
        // reload, with the line there once.
        EXPECT_EQ(chats.OpenVisitorChat(id), dlg);
        ASSERT_TRUE(PageShows(page, text));
        EXPECT_EQ(Evaluate(page, QStringLiteral("document.body.innerText")).count(text), 1);
        chats.CloseAllChatWindows();
        QApplication::processEvents();
    }
}

TEST_F(ChatWindowEndToEndTest, OpeningAChatInTheSharedFrameSelectsItsTab)
{
    for (const char* id : {"v1", "v2"}) {
        ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
        visitor->SetProperty(id, "nick");
        VisitorsManager::Instance().AddVisitor(visitor.Get());
    }
    ChatManager& chats = ChatManager::Instance();
    Chat line;
    line.protocol = "ZENTRAVO";
    line.text = "Hello";
    // One Chat object is reused, with the sender and the group set anew for each visitor. v1 comes
    // first and v2 second, so a frame that stayed on its first tab would fail the check on v2.
    for (const char* id : {"v1", "v2"}) {
        line.from = id;
        line.userId = id;
        line.name = id;
        line.group = std::string(id) == "v1" ? "1024" : "1025";
        ASSERT_TRUE(chats.HandleVisitorMessage(line));
    }
    ChatDlg* second = chats.FindChat("v2");
    ASSERT_NE(second, nullptr);
    auto* frame = dynamic_cast<ChatFrameWindow*>(second->GetFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isVisible()) << "lines alone do not raise the frame";
    chats.OpenVisitorChat("v2");
    EXPECT_TRUE(frame->isVisible());
    // The index is checked against the chat's own record and the text against the visitor's name,
    // so the two cannot agree on a wrong tab.
    EXPECT_EQ(frame->GetTabs()->currentIndex(), second->GetTabIndex());
    EXPECT_EQ(frame->GetTabs()->tabText(frame->GetTabs()->currentIndex()), QStringLiteral("v2"));
}

} // namespace
