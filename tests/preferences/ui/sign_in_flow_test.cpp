// Signing in as an operator does it: the program starts as VexloPro starts (in this process,
// offscreen), shows the login dialog, signs in to the scripted test server over verified TLS
// (directly or through tinyproxy), follows the progress in the dialog, shows the main frame
// once the session is ready, signs out and in again; the automatic sign-in at start; and a
// second start that hands its command line over.
//
// The binary's settings folder is set up once, by login_dlg_test.cpp's environment.

#include "administration/ui/list_manager_dlg.h"
#include "calendar/ui/calendar_page.h"
#include "calendar/ui/calendar_windows.h"
#include "calendar/ui/event_properties_dlg.h"
#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/description_dlg.h"
#include "contacts/ui/group_dlg.h"
#include "contacts/ui/profile_dlg.h"
#include "contacts/ui/rizerod_dlg.h"
#include "controls/abstract_list.h"
#include "controls/report_control.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/transfer_dlg.h"
#include "core/password_crypto.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/message_pump.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/status_bar.h"
#include "preferences/ui/change_password_dlg.h"
#include "preferences/ui/connection_settings_dlg.h"
#include "preferences/ui/login_dlg.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"
#include "server/zentravo_plugin.h"
#include "shell/language_manager.h"
#include "shell/news.h"
#include "shell/ui/about_dlg.h"
#include "shell/ui/customize_dlg.h"
#include "shell/ui/lite_dlg.h"
#include "shell/ui/log_frame.h"
#include "shell/ui/login_dialog_factory.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/theme_palettes.h"
#include "shell/ui/tip_window.h"
#include "shell/ui/welcome_dlg.h"
#include "shell/ui/zentravo_view.h"
#include "shell/zentravo_app.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"
#include "tests/support/tinyproxy.h"
#include "tests/support/tls_fixture.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_proxy.h"
#include "testserver/server_replies.h"
#include "testserver/test_server.h"
#include "visitors/ui/advanced_details_dlg.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QMenu>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::Pattern;
using testserver::ProcTable;
using testserver::TestServer;

// Generous: only keeps a broken run from hanging.
constexpr auto kGuard = std::chrono::seconds(30);
constexpr const char* kLogin = "op@example.com";
constexpr int kHandedOver = 10;
constexpr int kHandOverFailed = 11;
constexpr int kNotHandedOver = 12;

// A second start of the program: hands its command line to the running one and ends.
VEXLO_CHILD_ROLE(SecondStart)
{
    CZENTRAVOApp app(args);
    switch (app.HandOverIfRunning()) {
    case CZENTRAVOApp::HandOver::HandedOver:
        return kHandedOver;
    case CZENTRAVOApp::HandOver::Failed:
        return kHandOverFailed;
    case CZENTRAVOApp::HandOver::NotHandedOver:
        break;
    }
    return kNotHandedOver;
}

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

void EmptyProfileStore()
{
    OperatorStore& store = GetOperatorStore();
    for (const std::string& id : store.GetIds())
        store.Remove(id);
    store.SetDefaultId({});
    AssignOperatorRef(nullptr, store);
}

// The account the test server plays: the dictionary, the operator's own contact and one
// colleague who is online; every other stored procedure answers an empty table.
void ConfigureAccount(TestServer& server)
{
    server.Always(testserver::When("VAZO0084C").Reply("VAZO0084R^{1}^0^0^0"));
    server.Always(
        testserver::ProcRule("getRizerodDictionary", ProcTable{{{"1", "name", "text", "$"},
                                                                {"4", "ZENTRAVO", "im", "$"},
                                                                {"9", "type", "system", "$"},
                                                                {"11", "acl", "system", "$"}}}));
    server.Always(testserver::ProcRule(
        "getMyProfile", ProcTable{{{"c1", "1", "Test Operator"}, {"c1", "4", kLogin}}}));
    server.Always(
        testserver::ProcRule("getRizerodList", ProcTable{{{"c1", "1", "Test Operator"},
                                                          {"c1", "4", kLogin},
                                                          {"c2", "1", "Bob"},
                                                          {"c2", "4", "bob@example.com"}}}));
    server.Always(testserver::NotifyRule(0));
}

class SignInFlowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        vexlo::test::EnsureQApplication();
        // The program's window messages run in Qt's loop, as in VexloPro. One pump for the
        // process: when a pump goes, the main thread takes no queued procedure any more.
        static platform::ui::MessagePump* pump = new platform::ui::MessagePump;
        (void)pump;
    }

    SignInFlowTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }

    void SetUp() override
    {
        test::ResetSessionRecords();
        EmptyProfileStore();
        // What the program reads at start: nothing but what the test stores.
        platform::Registry& registry = Registry();
        for (const std::string& key : registry.EnumSubKeys(""))
            registry.DeleteKey(key);
        GetSessionContext().settings.SetDefaultSettings();
        SetMessageBoxPresenter(&m_boxes);
        GetProgramLog().SetEnabled(true);
    }

    void TearDown() override
    {
        StopProgram();
        if (m_server)
            m_server->Stop();
        SetMessageBoxPresenter(nullptr);
        SetSystemTrayProbe(nullptr);
        SetForegroundFunction(nullptr);
        GetProgramLog().SetViewSink(nullptr);
        GetProgramLog().SetEnabled(true);
        test::ResetSessionRecords();
        EmptyProfileStore();
    }

    static platform::Registry& Registry() { return platform::Registry::Instance(); }

    TestServer& StartServer(testserver::Rule login)
    {
        TestServer::Options options;
        options.certFile = m_cert.certFile;
        options.keyFile = m_cert.keyFile;
        m_server = std::make_unique<TestServer>(options);
        ConfigureAccount(*m_server);
        m_server->Always(std::move(login));
        EXPECT_TRUE(m_server->Start()) << m_server->GetError();
        // New login profiles sign in to it, as the demo sets the program up.
        Registry().SetString("Settings", "DefaultServerAddress", m_server->GetAddress("localhost"));
        return *m_server;
    }

    // A second operator, kSecond, whose own contact is "Second Operator" and whose list
    // holds Carol.
    static constexpr const char* kSecond = "second.operator@example.com";
    TestServer& StartServerWithASecondOperator()
    {
        TestServer& server = StartServer(testserver::LoginRule());
        server.Always(
            testserver::ProcRule("getMyProfile",
                                 ProcTable{{{"c3", "1", "Second Operator"}, {"c3", "4", kSecond}}})
                .ForLogin(kSecond));
        server.Always(
            testserver::ProcRule("getRizerodList", ProcTable{{{"c3", "1", "Second Operator"},
                                                              {"c3", "4", kSecond},
                                                              {"c4", "1", "Carol"},
                                                              {"c4", "4", "carol@example.com"}}})
                .ForLogin(kSecond));
        return server;
    }

    // A login profile as an earlier sign-in with "Save password" stored it.
    void StoreProfile(const std::string& password)
    {
        Registry().SetString("Operators", "DefaultOperator", kLogin);
        Registry().SetDword("Operators", "Count", 1);
        Registry().SetString("Operator_0", "ID", kLogin);
        Registry().SetDword("Operator_0", "SavePassword", 1);
        Registry().SetString("Operator_0", "Password", GetMd5String(password));
        Registry().SetString("Operator_0", "Server",
                             m_server ? m_server->GetAddress("localhost") : "localhost:1");
    }

    // The program's start as VexloPro makes it.
    void StartProgram(const std::vector<std::string>& args = {})
    {
        // The program's end takes the log's view away: listen again for each start.
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t) {
            std::lock_guard lock(m_logMutex);
            m_log.push_back(line);
        });
        m_app = std::make_unique<CZENTRAVOApp>(args);
        m_app->SetWatchExitSignals(false);
        m_app->SetMainFrameFactory(CreateMainFrame);
        m_app->SetServerPluginFactory(CreateServerProtocolPlugin);
        RegisterLoginDialog();
        ASSERT_TRUE(m_app->InitInstance());
    }

    // The exit command, then the program's end, as VexloPro ends: the close sequence's quit
    // ends the application's loop.
    void StopProgram()
    {
        if (!m_app)
            return;
        if (CMainFrame* frame = Frame(); frame && !frame->IsClosing()) {
            platform::PostMessage(frame->GetSafeHwnd(), platform::WM_COMMAND,
                                  kExitCommandIdMainFrame, 0);
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            guard.start(std::chrono::duration_cast<std::chrono::milliseconds>(kGuard));
            EXPECT_EQ(QApplication::exec(), 0) << "the exit command did not end the loop";
            EXPECT_TRUE(frame->IsClosing());
        }
        // The quit stays in the main thread's queue until a loop takes it; take it, or every
        // later loop (a dialog's) would end at once.
        if (!platform::PumpMessages()) {
            platform::MSG message;
            while (platform::GetMessage(&message))
                platform::DispatchMessage(message);
        }
        // A test that ran the exit command itself pumped the close under processEvents, not
        // under the application's loop: the quit it asked Qt for then found no loop to end,
        // and Qt keeps it until the application's loop runs, ending every later loop (a
        // dialog's, in the next test) at once. Run here, the loop takes it as VexloPro's own
        // loop would.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QApplication::exec();
        m_app->ExitInstance(0);
        m_app.reset();
        SetLoginDialogFactory(nullptr);
        // Server messages that arrived after the close are never run: the next program in
        // this process starts with an empty queue, as a new process would.
        ClearServerMessageQueue();
    }

    // Runs the event loop until the condition holds; false when the guard ran out.
    static bool PumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    CMainFrame* Frame() const
    {
        return m_app ? static_cast<CMainFrame*>(m_app->GetMainFrame()) : nullptr;
    }
    LoginDlg* Dialog() const
    {
        CMainFrame* frame = Frame();
        return frame ? dynamic_cast<LoginDlg*>(frame->GetLoginDialog()) : nullptr;
    }
    template <class T> T* Item(int id) const { return qobject_cast<T*>(Dialog()->GetDlgItem(id)); }
    QString StatusText() const
    {
        return platform::ui::GetDlgItemText(Dialog(), LoginDlg::kStatusTextId);
    }
    bool InputsLocked() const
    {
        for (int id : {LoginDlg::kLoginId, LoginDlg::kPasswordId, LoginDlg::kAdvancedId,
                       LoginDlg::kSignInId}) {
            if (Dialog()->GetDlgItem(id)->isEnabled())
                return false;
        }
        return true;
    }

    void TypeCredentials(const QString& login, const QString& password, bool savePassword)
    {
        Item<QComboBox>(LoginDlg::kLoginId)->setEditText(login);
        Item<QLineEdit>(LoginDlg::kPasswordId)->setText(password);
        Item<QCheckBox>(LoginDlg::kSavePasswordId)->setChecked(savePassword);
    }

    // Presses Sign In and runs until the session is ready and the dialog gone; tells whether
    // the dialog showed its locked state (busy, inputs locked) meanwhile.
    bool SignInUntilReady(bool* sawLocked)
    {
        *sawLocked = false;
        Item<QPushButton>(LoginDlg::kSignInId)->click();
        return PumpUntil([this, sawLocked] {
            if (LoginDlg* dialog = Dialog();
                dialog && dialog->IsSigningIn() && dialog->IsAnimating() && InputsLocked())
                *sawLocked = true;
            return GetSessionContext().sessionReady && Frame()->GetLoginDialog() == nullptr;
        });
    }

    std::string DumpLog()
    {
        std::lock_guard lock(m_logMutex);
        std::string all;
        for (const std::string& line : m_log)
            all += line;
        return all;
    }

    bool LogContains(const std::string& text)
    {
        std::lock_guard lock(m_logMutex);
        for (const std::string& line : m_log) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    test::TempDir m_dir;
    test::TestCa m_ca;
    test::ScopedTrustStore m_trust;
    test::CertificateFiles m_cert;
    // The service's file proxy for the tests that install it. A member rather than a test's
    // own: the server's connection threads call it until the server stops, and a test that
    // ends early at a failed assertion leaves the stop to the tear-down.
    testserver::FileProxy m_proxy;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<CZENTRAVOApp> m_app;
    test::BoxRecorder m_boxes;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

TEST_F(SignInFlowTest, OperatorSignsInThroughTheDialogSignsOutAndInAgain)
{
    TestServer& server = StartServer(testserver::LoginRule());
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    EXPECT_TRUE(LogContains(kStartupBanner));
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_FALSE(Frame()->isVisible());
    // A new login signs in to the server the settings name.
    EXPECT_EQ(Dialog()->GetWorkingProfile().GetServerAddress(), server.GetAddress("localhost"));

    TypeCredentials(QStringLiteral(" Op@Example.com "), QStringLiteral("right"), true);
    bool sawLocked = false;
    ASSERT_TRUE(SignInUntilReady(&sawLocked)) << StatusText().toStdString();
    EXPECT_TRUE(sawLocked);
    const auto login = server.WaitForCommand(Pattern("VAZO0001C"), kGuard);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->fields[1], kLogin);
    EXPECT_EQ(login->fields[2], GetMd5String("right"));
    EXPECT_TRUE(LogContains("Session is ready."));

    // The main frame shows the operator's status.
    CMainFrame& frame = *Frame();
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.GetStatusBar()->GetPaneText(kStatusPaneStatus), Text(34210));
    EXPECT_FALSE(GetSessionContext().signedOut);
    // The profile is stored, as the default one, with "AutoLogin" for the next start.
    EXPECT_EQ(Registry().GetString("Operator_0", "ID"), kLogin);
    EXPECT_EQ(Registry().GetString("Operator_0", "Password"), GetMd5String("right"));
    EXPECT_EQ(Registry().GetString("Operators", "DefaultOperator"), kLogin);
    EXPECT_EQ(Registry().GetString("Settings", "AutoLogin"), "1");

    // Sign-out: the link ends, the stores empty, the frame hides, the dialog comes back
    // with the stored profile.
    frame.GetRouter().Execute(kSignOutCommandId);
    EXPECT_TRUE(GetSessionContext().signedOut);
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(GetRizerodStore().GetMyId(), "");
    EXPECT_EQ(GetRizerodStore().FindRizerod("c2"), nullptr);
    ASSERT_TRUE(server.WaitForClosed(1, kGuard));
    ASSERT_TRUE(PumpUntil([] { return !GetSessionContext().signedIn; }));
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(Item<QComboBox>(LoginDlg::kLoginId)->currentText(), QString::fromLatin1(kLogin));
    EXPECT_EQ(Item<QLineEdit>(LoginDlg::kPasswordId)->text(),
              QString::fromLatin1(LoginDlg::kMaskedPassword));

    // In again with the stored password.
    ASSERT_TRUE(SignInUntilReady(&sawLocked));
    EXPECT_TRUE(frame.isVisible());
    // A new connection; each sign-in also asks for the own picture over a data session of
    // its own, so there may be more.
    EXPECT_GE(server.GetConnectionCount(), 2);
    const auto again = server.WaitForCommand(Pattern("VAZO0001C"), kGuard);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->fields[2], GetMd5String("right"));
}

TEST_F(SignInFlowTest, WrongPasswordShowsTheFailureAndUnlocksTheDialog)
{
    TestServer& server = StartServer(testserver::LoginFailureRule("VAZO5001F"));
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("wrong"), false);
    Item<QPushButton>(LoginDlg::kSignInId)->click();

    ASSERT_TRUE(PumpUntil([this] { return StatusText() == Text(10); }))
        << StatusText().toStdString() << DumpLog();
    ASSERT_TRUE(server.WaitForClosed(1, kGuard));
    // Later notices of the ended link change nothing the operator reads.
    ASSERT_TRUE(PumpUntil([] { return !GetSessionContext().signedIn; }));
    QApplication::processEvents();
    EXPECT_EQ(StatusText(), Text(10));
    EXPECT_FALSE(Dialog()->IsSigningIn());
    EXPECT_FALSE(Dialog()->IsAnimating());
    EXPECT_FALSE(InputsLocked());
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_FALSE(GetSessionContext().sessionReady);
}

TEST_F(SignInFlowTest, SignInThroughTheProxyChosenInAdvancedSettings)
{
    if (!test::Tinyproxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    test::Tinyproxy proxy;
    ASSERT_TRUE(proxy.started()) << proxy.log();
    StartServer(testserver::LoginRule());
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), true);

    const QString proxyAddress = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    bool answered = false;
    std::function<void()> answer;
    answer = [&] {
        auto* settings = qobject_cast<ConnectionSettingsDlg*>(QApplication::activeModalWidget());
        if (!settings) {
            QTimer::singleShot(10, answer);
            return;
        }
        answered = true;
        qobject_cast<QCheckBox*>(settings->GetDlgItem(ConnectionSettingsDlg::kProxyEnabledId))
            ->click();
        platform::ui::SetDlgItemText(settings, ConnectionSettingsDlg::kProxyAddressId,
                                     proxyAddress);
        qobject_cast<QPushButton*>(settings->GetDlgItem(ConnectionSettingsDlg::kOkId))->click();
    };
    QTimer::singleShot(0, answer);
    Item<QPushButton>(LoginDlg::kAdvancedId)->click();
    ASSERT_TRUE(answered);

    bool sawLocked = false;
    ASSERT_TRUE(SignInUntilReady(&sawLocked)) << proxy.log();
    EXPECT_TRUE(LogContains("(proxy " + proxyAddress.toStdString() + ")"));
    EXPECT_EQ(Registry().GetDword("Operator_0", "ProxyType"), 4u);
    EXPECT_EQ(Registry().GetString("Operator_0", "ProxyAddress"), "127.0.0.1");
    EXPECT_EQ(Registry().GetDword("Operator_0", "ProxyPort"),
              static_cast<std::uint32_t>(proxy.port()));
}

// "AutoLogin" signs in without asking, only when the default profile keeps a password; a
// command line handed over at start runs once that session is ready.
TEST_F(SignInFlowTest, StartSignsInByItselfOnlyWithAutoLoginAndAStoredPassword)
{
    const struct
    {
        const char* autoLogin;
        const char* password;
        bool signsIn;
        bool tray; // without one the login dialog shows the automatic sign-in's progress
    } cases[] = {
        {"0", "right", false, true},
        {"1", "", false, true},
        {"1", "right", true, true},
        {"1", "right", true, false},
    };
    TestServer& server = StartServer(testserver::LoginRule());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("AutoLogin ") + c.autoLogin + ", password '" + c.password +
                     "', tray " + (c.tray ? "yes" : "no"));
        SetSystemTrayProbe([tray = c.tray] { return tray; });
        test::ResetSessionRecords();
        EmptyProfileStore();
        StoreProfile(c.password);
        if (!*c.password)
            Registry().SetString("Operator_0", "Password", "");
        Registry().SetString("Settings", "AutoLogin", c.autoLogin);
        GetSessionContext().settings.SetAt("AutoLogin", c.autoLogin);
        StartProgram({"/call", "0123"});
        if (!c.signsIn) {
            ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
            EXPECT_EQ(server.GetConnectionCount(), 0);
            StopProgram();
            continue;
        }
        bool dialogSeen = false;
        bool progressSeen = false;
        ASSERT_TRUE(PumpUntil([this, &dialogSeen, &progressSeen] {
            if (LoginDlg* dialog = Dialog()) {
                dialogSeen = dialogSeen || dialog->isVisible();
                progressSeen = progressSeen || (dialog->IsAnimating() && !StatusText().isEmpty());
            }
            return GetSessionContext().sessionReady;
        }));
        EXPECT_EQ(dialogSeen, !c.tray);
        EXPECT_EQ(progressSeen, !c.tray);
        const auto login = server.WaitForCommand(Pattern("VAZO0001C"), kGuard);
        ASSERT_TRUE(login);
        EXPECT_EQ(login->fields[1], kLogin);
        EXPECT_EQ(login->fields[2], GetMd5String("right"));
        ASSERT_TRUE(PumpUntil([this] { return Frame()->isVisible(); }));
        // The number only, not the switch.
        EXPECT_TRUE(LogContains("MakeCall: 0123")) << DumpLog();
        StopProgram();
    }
}

TEST_F(SignInFlowTest, SecondStartHandsItsCommandToTheRunningProgram)
{
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    test::ChildProcess second("SecondStart", {"/call", "0123"});
    int exitCode = -1;
    // The running program answers on its main thread, which this loop runs.
    ASSERT_TRUE(PumpUntil([&] {
        exitCode = second.Wait(1);
        return exitCode != -1;
    }));
    EXPECT_EQ(exitCode, kHandedOver);
    EXPECT_TRUE(LogContains("RemoteCall: /call 0123"));
    EXPECT_TRUE(LogContains("MakeCall: 0123"));
    // The second start changed nothing else: the dialog waits as before.
    EXPECT_NE(Dialog(), nullptr);
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

// A server whose certificate comes from a certificate authority nobody trusts.
struct UntrustedServer
{
    UntrustedServer() : ca(dir.path(), "stranger"), cert(ca.Issue({"localhost", "127.0.0.1"}))
    {
        TestServer::Options options;
        options.certFile = cert.certFile;
        options.keyFile = cert.keyFile;
        server = std::make_unique<TestServer>(options);
        server->Always(testserver::LoginRule());
        started = server->Start();
    }
    ~UntrustedServer() { server->Stop(); }

    test::TempDir dir;
    test::TestCa ca;
    test::CertificateFiles cert;
    std::unique_ptr<TestServer> server;
    bool started = false;
};

// The dialog keeps its usual words and says on a second line why the link failed.
TEST_F(SignInFlowTest, TheDialogSaysWhyTheLinkFailed)
{
    UntrustedServer untrusted;
    ASSERT_TRUE(untrusted.started);
    const struct
    {
        const char* name;
        std::string address;
        QString reason; // the second line starts with it
    } cases[] = {
        {"closed port", "127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()),
         "connection refused"},
        {"unknown host", "no-such-host.invalid:4443", "host not found"},
        {"untrusted certificate", untrusted.server->GetAddress("localhost"),
         "certificate not trusted: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Registry().SetString("Settings", "DefaultServerAddress", c.address);
        StartProgram();
        ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
        TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), false);
        Item<QPushButton>(LoginDlg::kSignInId)->click();
        ASSERT_TRUE(PumpUntil([this] { return !Dialog()->IsSigningIn(); })) << DumpLog();
        const QStringList lines = StatusText().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << StatusText().toStdString();
        EXPECT_EQ(lines[0], Text(24)); // "Failed to connect server."
        EXPECT_TRUE(lines[1].startsWith(c.reason)) << lines[1].toStdString();
        EXPECT_FALSE(Dialog()->IsAnimating());
        EXPECT_TRUE(Item<QPushButton>(LoginDlg::kSignInId)->isEnabled())
            << "the operator can retry";
        StopProgram();
        test::ResetSessionRecords();
        EmptyProfileStore();
    }
    EXPECT_TRUE(LogContains("not accepted")) << "the log keeps OpenSSL's words too";
}

// A proxy that refuses the tunnel (here: wrong credentials) is named as the reason.
TEST_F(SignInFlowTest, TheDialogSaysWhenTheProxyRefusedTheTunnel)
{
    if (!test::Tinyproxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    test::Tinyproxy proxy("user", "right");
    ASSERT_TRUE(proxy.started()) << proxy.log();
    StartServer(testserver::LoginRule());
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), false);
    bool answered = false;
    std::function<void()> answer;
    answer = [&] {
        auto* settings = qobject_cast<ConnectionSettingsDlg*>(QApplication::activeModalWidget());
        if (!settings) {
            QTimer::singleShot(10, answer);
            return;
        }
        answered = true;
        qobject_cast<QCheckBox*>(settings->GetDlgItem(ConnectionSettingsDlg::kProxyEnabledId))
            ->click();
        platform::ui::SetDlgItemText(settings, ConnectionSettingsDlg::kProxyAddressId,
                                     QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
        platform::ui::SetDlgItemText(settings, ConnectionSettingsDlg::kProxyLoginId,
                                     QStringLiteral("user"));
        platform::ui::SetDlgItemText(settings, ConnectionSettingsDlg::kProxyPasswordId,
                                     QStringLiteral("wrong"));
        qobject_cast<QPushButton*>(settings->GetDlgItem(ConnectionSettingsDlg::kOkId))->click();
    };
    QTimer::singleShot(0, answer);
    Item<QPushButton>(LoginDlg::kAdvancedId)->click();
    ASSERT_TRUE(answered);

    Item<QPushButton>(LoginDlg::kSignInId)->click();
    ASSERT_TRUE(PumpUntil([this] { return !Dialog()->IsSigningIn(); })) << DumpLog();
    const QStringList lines = StatusText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << StatusText().toStdString();
    EXPECT_EQ(lines[0], Text(32927)); // "Disconnected": the server was never reached
    // A proxy that turns the credentials away would do so again: the dialog says that it
    // is not retried and what to do.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("the proxy refused the sign-in (\u2068HTTP/1.")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(
        QStringLiteral("not retried: check the proxy settings, then sign in again")))
        << lines[1].toStdString();
    // tinyproxy answers a wrong password with its status line "HTTP/1.0 401 ...".
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" 401 "))) << lines[1].toStdString();
}

// An automatic sign-in retries a lost link every 700 ms, but no retry makes an untrusted
// certificate trusted: the first refusal ends the retrying and says why.
TEST_F(SignInFlowTest, ARefusedCertificateEndsTheAutomaticReconnection)
{
    UntrustedServer untrusted;
    ASSERT_TRUE(untrusted.started);
    SetSystemTrayProbe([] { return false; });
    Registry().SetString("Settings", "DefaultServerAddress",
                         untrusted.server->GetAddress("localhost"));
    StoreProfile("right");
    Registry().SetString("Operator_0", "Server", untrusted.server->GetAddress("localhost"));
    Registry().SetString("Settings", "AutoLogin", "1");
    GetSessionContext().settings.SetAt("AutoLogin", "1");
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] {
        return Dialog() &&
               StatusText().startsWith(Text(24) + QStringLiteral("\ncertificate not trusted"));
    })) << StatusText().toStdString();
    ZentravoPlugin* plugin = GetZentravoPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_FALSE(plugin->GetServerSession().GetReconnect());
    // The link's thread ends instead of trying again.
    ASSERT_TRUE(PumpUntil([plugin] { return !plugin->GetServerSession().IsRunning(); }));
    EXPECT_EQ(untrusted.server->GetConnectionCount(), 1);
    EXPECT_FALSE(Dialog()->IsAnimating());
}

// The server turns the stored login away: on the way back of a lost link (an administrator
// changed the password, disabled the account, or the licence ran out meanwhile) or at the
// automatic sign-in at start. The refused login is sent once: trying it again would lock the
// account on a real server. The operator is told where they look, and a new password can be
// given in the login dialog.
TEST_F(SignInFlowTest, ALoginTheServerRefusesIsNotTriedAgainAndTheOperatorIsTold)
{
    const std::string noPermission =
        "You don't have sufficient permision to perform this operation.";
    const std::string addressRefused =
        "The server does not accept sign-ins from this computer's network address, so the "
        "sign-in stopped. Ask your administrator to allow this address, or sign in from a "
        "network the account may use.";
    const struct
    {
        const char* name;
        const char* code;
        bool afterDrop;       // refused on the way back of a lost link, else at start
        bool dialog;          // the login dialog says "Authorization error..."
        std::string box = {}; // else the box that says why, if any
        bool closes = false;  // the server closes the link right after its refusal
    } cases[] = {
        {"wrong password on the way back", "VAZO5001F", true, true},
        {"wrong password on the way back, link closed", "VAZO5001F", true, true, {}, true},
        {"signed in elsewhere on the way back", "VAZO5003F", true, false},
        {"wrong login on the way back", "VAZO5005F", true, true},
        {"no rights on the way back", "VAZO5002F", true, false, noPermission},
        {"address refused on the way back", "VAZO5006F", true, false, addressRefused},
        {"wrong password at start", "VAZO5001F", false, true},
        {"no rights at start", "VAZO5002F", false, false, noPermission},
        {"no rights at start, link closed", "VAZO5002F", false, false, noPermission, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ResetSessionRecords();
        EmptyProfileStore();
        const std::size_t boxesBefore = m_boxes.Texts().size();
        TestServer& server = StartServer(testserver::LoginRule());
        StoreProfile("right");
        Registry().SetString("Settings", "AutoLogin", "1");
        GetSessionContext().settings.SetAt("AutoLogin", "1");
        // The newest rule wins: from now on (or, at start, from the first login) the stored
        // password is refused.
        testserver::Rule refused = testserver::LoginFailureRule(c.code);
        if (c.closes) {
            refused.Then([](TestServer& s, const testserver::Received& command) {
                s.Close(command.connection);
            });
        }
        int refusal = 0;
        if (!c.afterDrop)
            refusal = server.Always(refused);
        StartProgram();
        if (c.afterDrop) {
            ASSERT_TRUE(PumpUntil([this] {
                return GetSessionContext().sessionReady && Frame()->isVisible();
            })) << DumpLog();
            refusal = server.Always(refused);
            server.Drop();
        }
        ZentravoPlugin* plugin = GetZentravoPlugin();
        ASSERT_NE(plugin, nullptr);
        // The login goes out from this thread once the link is up.
        ASSERT_TRUE(PumpUntil([&] { return server.MatchCount(refusal) > 0; })) << DumpLog();
        if (c.dialog) {
            ASSERT_TRUE(PumpUntil([this] { return Dialog() && StatusText() == Text(10); }))
                << (Dialog() ? StatusText().toStdString() : "no dialog") << DumpLog();
        } else if (!c.box.empty()) {
            ASSERT_TRUE(PumpUntil([&] { return m_boxes.Texts().size() > boxesBefore; }))
                << DumpLog();
        }
        ASSERT_TRUE(PumpUntil([plugin] { return !plugin->GetServerSession().IsRunning(); }))
            << "the refused login is being tried again";
        EXPECT_FALSE(plugin->GetServerSession().GetReconnect());
        EXPECT_EQ(server.MatchCount(refusal), 1);
        EXPECT_FALSE(GetSessionContext().signedIn);
        const std::vector<std::string> boxes = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(boxes.begin() + boxesBefore, boxes.end()),
                  c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        if (c.dialog) {
            EXPECT_TRUE(Dialog()->isVisible());
            EXPECT_FALSE(Dialog()->IsSigningIn());
            EXPECT_FALSE(InputsLocked());
            // The new password signs in and is kept for the next start.
            server.Always(
                testserver::Rule(testserver::Pattern("VAZO0001C").Field(2, GetMd5String("new")))
                    .Reply(testserver::LoginReply().Line()));
            TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("new"), true);
            bool sawLocked = false;
            ASSERT_TRUE(SignInUntilReady(&sawLocked)) << StatusText().toStdString();
            EXPECT_EQ(Registry().GetString("Operator_0", "Password"), GetMd5String("new"));
        }
        StopProgram();
        server.Stop();
        m_server.reset();
    }
}

// Without a notification area: an automatic sign-in against a closed port shows the login
// dialog, which says why each attempt failed while it keeps trying; Cancel stops it, and a
// second Cancel ends the program in order.
TEST_F(SignInFlowTest, WithoutATrayTheAutomaticSignInShowsItsDialogAndCancelEndsTheProgram)
{
    SetSystemTrayProbe([] { return false; });
    StoreProfile("right");
    Registry().SetString("Operator_0", "Server",
                         "127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()));
    Registry().SetString("Settings", "AutoLogin", "1");
    GetSessionContext().settings.SetAt("AutoLogin", "1");
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] {
        return Dialog() && Dialog()->isVisible() && StatusText().endsWith("connection refused");
    })) << DumpLog();
    EXPECT_TRUE(Dialog()->IsAnimating()) << "still trying";
    EXPECT_TRUE(StatusText().startsWith(Text(417)));

    Item<QPushButton>(LoginDlg::kCancelId)->click();
    EXPECT_FALSE(Dialog()->IsSigningIn());
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_FALSE(Frame()->IsClosing());

    Item<QPushButton>(LoginDlg::kCancelId)->click();
    ASSERT_TRUE(PumpUntil([this] { return Frame()->IsClosing(); }));
}

// Cancel while the sign-in is on its way, at each stage at which the server may be slow: the
// login unanswered, or answered with the account's lists still loading. The link ends, the
// dialog says the sign-in was cancelled and takes input again, no main window comes up later,
// and Sign In then signs in (nothing of the cancelled attempt stands in its way).
TEST_F(SignInFlowTest, CancelWhileSigningInEndsTheAttemptAndTheNextSignInWorks)
{
    struct Stage
    {
        const char* name;
        // The server's silence at that stage: a rule that answers nothing.
        testserver::Rule held;
        // The command the server must have received before Cancel.
        const char* reached;
    };
    testserver::Pattern listPattern("VAZO0084C");
    listPattern.Field(2, "getRizerodList");
    const Stage stages[] = {
        {"login unanswered", testserver::When("VAZO0001C"), "VAZO0001C"},
        {"lists loading", testserver::Rule(listPattern).ForLogin(kLogin), "VAZO0084C"},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        const bool loginHeld = std::string_view(stage.reached) == "VAZO0001C";
        TestServer& server =
            StartServer(loginHeld ? testserver::When("VAZO_UNUSED") : testserver::LoginRule());
        const int held = server.Always(stage.held);
        StartProgram();
        ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
        TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), false);
        Item<QPushButton>(LoginDlg::kSignInId)->click();
        testserver::Pattern reached(stage.reached);
        if (!loginHeld)
            reached.Field(2, "getRizerodList");
        std::optional<testserver::Received> command;
        ASSERT_TRUE(PumpUntil([&] {
            if (!command)
                command = server.WaitForCommand(reached, std::chrono::milliseconds(0));
            return command.has_value();
        })) << DumpLog();
        ASSERT_TRUE(Dialog()->IsSigningIn());

        Item<QPushButton>(LoginDlg::kCancelId)->click();
        ASSERT_TRUE(server.WaitForClosed(command->connection, kGuard));
        ASSERT_TRUE(PumpUntil([] { return !GetSessionContext().signedIn; })) << DumpLog();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_TRUE(Dialog()->isVisible());
        EXPECT_EQ(StatusText(), Text(34015));
        EXPECT_FALSE(Dialog()->IsSigningIn());
        EXPECT_FALSE(Dialog()->IsAnimating());
        EXPECT_FALSE(InputsLocked());
        EXPECT_FALSE(Frame()->isVisible());
        EXPECT_FALSE(GetSessionContext().sessionReady);

        // The server answers everything now.
        server.Withdraw(held);
        if (loginHeld)
            server.Always(testserver::LoginRule());
        bool sawLocked = false;
        EXPECT_TRUE(SignInUntilReady(&sawLocked)) << StatusText().toStdString() << DumpLog();
        EXPECT_TRUE(Frame()->isVisible());
        StopProgram();
        m_server->Stop();
        m_server.reset();
        test::ResetSessionRecords();
        EmptyProfileStore();
    }
}

// A port that a damaged settings file could not give is kept as 0: the automatic sign-in at
// start then tries nothing (no attempt, no retrying) and opens the login dialog, whose box
// names the address to correct, with or without a notification area. The proxy's host comes
// from the same file. An IPv6 address, which the program cannot reach, is told the same way.
TEST_F(SignInFlowTest, TheAutomaticSignInRefusesAStoredAddressWithoutAPort)
{
    struct Case
    {
        std::string name;
        std::string server;
        std::string proxyHost; // empty: no proxy
        std::uint32_t proxyPort;
        bool tray;
        std::uint32_t told = 61653;
    };
    std::vector<Case> cases = {
        {"server port 0", "localhost:0", "", 8080, true},
        {"server port beyond 65535", "localhost:99999", "", 8080, false},
        {"proxy port beyond 65535", "localhost:1", "proxy.example.com", 70000, false},
        // An IPv6 address is told as one: its port is right.
        {"IPv6 server", "::1:4443", "", 8080, true, 61502},
        {"IPv6 server in brackets", "[::1]:4443", "", 8080, false, 61502},
        {"IPv6 server without a port", "2001:db8::7", "", 8080, true, 61502},
        {"IPv6 proxy host", "localhost:1", "::1", 3128, false, 61502},
    };
    for (const test::HostileText& row : test::HostileTexts())
        cases.push_back({std::string("proxy host ") + row.name, "localhost:1", row.text, 0, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.tray ? ", tray" : ", no tray"));
        SetSystemTrayProbe([tray = c.tray] { return tray; });
        test::ResetSessionRecords();
        EmptyProfileStore();
        StoreProfile("right");
        Registry().SetString("Operator_0", "Server", c.server);
        if (!c.proxyHost.empty()) {
            Registry().SetDword("Operator_0", "ProxyType", 4);
            Registry().SetString("Operator_0", "ProxyAddress", c.proxyHost);
            Registry().SetDword("Operator_0", "ProxyPort", c.proxyPort);
        }
        Registry().SetString("Settings", "AutoLogin", "1");
        GetSessionContext().settings.SetAt("AutoLogin", "1");
        const std::size_t boxesBefore = m_boxes.Texts().size();
        StartProgram();
        ASSERT_TRUE(PumpUntil([this, boxesBefore] {
            ZentravoPlugin* plugin = GetZentravoPlugin();
            return m_boxes.Texts().size() > boxesBefore ||
                   (plugin && (plugin->GetServerSession().IsRunning() ||
                               plugin->GetServerSession().GetReconnect()));
        }));
        // The address as the profile was read, not filled in or cut.
        const Operator* stored = GetOperatorStore().Find(kLogin).Get();
        ASSERT_NE(stored, nullptr);
        const std::string address =
            c.proxyHost.empty() ? stored->GetServerAddress() : stored->GetProxyAddress();
        const std::vector<std::string> all = m_boxes.Texts();
        const std::vector<std::string> boxes(all.begin() + boxesBefore, all.end());
        ASSERT_EQ(boxes, std::vector<std::string>{FormatResString(c.told, IsolateText(address))});
        // A host the settings file keeps as it came is shown as it came (the file cannot keep
        // every byte: invalid UTF-8 comes back replaced).
        if (!c.proxyHost.empty() && stored->m_proxyHost == c.proxyHost) {
            EXPECT_NE(test::WithoutIsolates(boxes.front()).find(c.proxyHost), std::string::npos);
        }
        ZentravoPlugin* plugin = GetZentravoPlugin();
        ASSERT_NE(plugin, nullptr);
        EXPECT_FALSE(plugin->GetServerSession().IsRunning()) << "nothing is tried";
        EXPECT_FALSE(plugin->GetServerSession().GetReconnect()) << "nothing is retried";
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_TRUE(Dialog()->isVisible());
        EXPECT_FALSE(Dialog()->IsSigningIn());
        EXPECT_FALSE(Dialog()->IsAnimating());
        EXPECT_TRUE(Item<QPushButton>(LoginDlg::kSignInId)->isEnabled())
            << "the operator can correct the address and sign in";
        EXPECT_TRUE(StatusText().isEmpty()) << StatusText().toStdString();
        StopProgram();
    }
}

// A second start's hand-over brings the running program's window forward: here the open
// login dialog.
TEST_F(SignInFlowTest, TheHandOverBringsTheRunningWindowForward)
{
    std::vector<QWidget*> raised;
    SetForegroundFunction([&raised](QWidget* window) { raised.push_back(window); });
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    Dialog()->showMinimized();
    test::ChildProcess second("SecondStart", {"/call", "0123"});
    int exitCode = -1;
    ASSERT_TRUE(PumpUntil([&] {
        exitCode = second.Wait(1);
        return exitCode != -1;
    }));
    EXPECT_EQ(exitCode, kHandedOver);
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised.back(), Dialog());
}

// The status commands of the ribbon's status pop-up, against the server: each sends the
// operator's status; Offline ends the link, and Available signs in again as available.
TEST_F(SignInFlowTest, TheRibbonsStatusMenuSetsTheStatusAndAvailableSignsInFromOffline)
{
    TestServer& server = StartServer(testserver::LoginRule());
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), true);
    bool sawLocked = false;
    ASSERT_TRUE(SignInUntilReady(&sawLocked));
    ASSERT_TRUE(server.WaitForCommand(Pattern("VAZO0001C"), kGuard));
    // The ready session publishes the status it signed in with.
    const auto published = server.WaitForCommand(Pattern("VAZO0009C"), kGuard);
    ASSERT_TRUE(published);
    EXPECT_EQ(published->fields[2], "0");

    enum class Choice { Absent, Disabled, Chosen };
    const auto choose = [this](int command) {
        platform::ui::RibbonControl* popup = Frame()->GetRibbon()->FindControl(32883);
        if (!popup || !popup->GetQMenu())
            return Choice::Absent;
        // As the menu opens, its items take their state.
        emit popup->GetQMenu()->aboutToShow();
        for (QAction* action : popup->GetQMenu()->actions()) {
            if (static_cast<int>(platform::ui::GetActionCommandId(action)) == command) {
                if (!action->isEnabled())
                    return Choice::Disabled;
                action->trigger();
                return Choice::Chosen;
            }
        }
        return Choice::Absent;
    };
    // The account grants no callbacks: "Free for Chat" and "Free for Call" are not offered.
    EXPECT_EQ(choose(kCmdFreeForChat), Choice::Absent);
    EXPECT_EQ(choose(kCmdFreeForCall), Choice::Absent);
    const struct
    {
        int command;
        int status;
        const char* wire;
    } rows[] = {
        {kCmdAway, kStatusAway, "1"},
        {kCmdInvisible, kStatusInvisible, "5"},
        {kCmdAvailable, kStatusOnline, "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        ASSERT_EQ(choose(row.command), Choice::Chosen);
        const auto sent = server.WaitForCommand(Pattern("VAZO0009C"), kGuard);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->fields[2], row.wire);
        EXPECT_EQ(GetSessionContext().status, row.status);
        EXPECT_EQ(choose(row.command), Choice::Disabled) << "the current status";
    }

    ASSERT_EQ(choose(kCmdAway), Choice::Chosen);
    ASSERT_TRUE(server.WaitForCommand(Pattern("VAZO0009C"), kGuard));
    ASSERT_EQ(choose(kCmdOffline), Choice::Chosen);
    ASSERT_TRUE(PumpUntil([] { return !GetSessionContext().signedIn; }));
    ASSERT_TRUE(PumpUntil([] {
        const ZentravoPlugin* plugin = GetZentravoPlugin();
        return plugin && !plugin->IsConnected();
    }));
    EXPECT_TRUE(Frame()->isVisible()) << "the window stays, showing offline";

    ASSERT_EQ(choose(kCmdAvailable), Choice::Chosen);
    // The login goes out once the main thread hears the link is up.
    ASSERT_TRUE(PumpUntil([] { return GetSessionContext().sessionReady; })) << DumpLog();
    const auto login = server.WaitForCommand(Pattern("VAZO0001C"), kGuard);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->fields[7], "0") << "signed in as available, not as away";
    EXPECT_EQ(GetSessionContext().status, kStatusOnline);
}

// The tray's "Offline" chosen while a lost link waits for its next attempt stops the attempts:
// the operator asked to be off line, and the link must not come back signed in.
TEST_F(SignInFlowTest, OfflineWhileTheLinkIsBeingRestoredStopsTheAttempts)
{
    TestServer& server = StartServer(testserver::LoginRule());
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), true);
    bool sawLocked = false;
    ASSERT_TRUE(SignInUntilReady(&sawLocked));
    ZentravoPlugin* plugin = GetZentravoPlugin();
    ASSERT_NE(plugin, nullptr);
    // The server goes away: the link is lost and tried again and again.
    server.Stop();
    ASSERT_TRUE(PumpUntil([plugin] { return !plugin->IsConnected(); }));
    ASSERT_TRUE(plugin->GetServerSession().IsRunning());

    Frame()->RunTrayCommand(kCmdOffline);
    ASSERT_TRUE(PumpUntil([plugin] { return !plugin->GetServerSession().IsRunning(); }))
        << "the link is still being restored";
    EXPECT_TRUE(PumpUntil([] { return !GetSessionContext().signedIn; }));
}

// Offline, then "Sign In" from the menu with another login, without a sign-out: the second
// operator's session holds nothing of the first one's: the first operator's chat would stay
// open and send on the second one's link.
TEST_F(SignInFlowTest, AnotherOperatorSigningInAfterOfflineFindsNothingOfTheFirst)
{
    TestServer& server = StartServerWithASecondOperator();
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), true);
    bool sawLocked = false;
    ASSERT_TRUE(SignInUntilReady(&sawLocked));
    ASSERT_EQ(GetRizerodStore().GetMyId(), "c1");
    // The chat with the first operator's colleague (not shown: no web page in this test).
    ASSERT_NE(ChatManager::Instance().OpenRizerodChat("c2", "MetaRizerod", false), nullptr);
    CMainFrame& frame = *Frame();

    frame.GetRouter().Execute(kCmdOffline);
    ASSERT_TRUE(PumpUntil([] {
        const ZentravoPlugin* plugin = GetZentravoPlugin();
        return !GetSessionContext().signedIn && plugin && !plugin->IsConnected();
    }));
    EXPECT_EQ(ChatManager::Instance().GetAllChats().size(), 1u) << "offline keeps the chat";

    frame.GetRouter().Execute(kSignInCommandId);
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kSecond), QStringLiteral("second"), true);
    ASSERT_TRUE(SignInUntilReady(&sawLocked)) << StatusText().toStdString();
    Pattern secondLogin("VAZO0001C");
    secondLogin.Field(1, kSecond);
    ASSERT_TRUE(server.WaitForCommand(secondLogin, kGuard));
    EXPECT_EQ(GetRizerodStore().GetMyId(), "c3");
    EXPECT_EQ(GetRizerodStore().FindRizerod("c2"), nullptr);
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty())
        << "the first operator's chat is still open";
}

// Files between operators that the first operator's session sent or received: a sign-out
// ends them with the session, and their windows go. Left, the next operator at the desk
// would see the first one's file names and folders, and "Open" the file the first one
// received; an offer still waiting would go out when its colleague answers, while the
// operator who made it has gone. The file received whole stays where its operator saved it.
TEST_F(SignInFlowTest, TheFilesOfASessionThatEndedAreNoLongerSentReceivedOrShown)
{
    TestServer& server = StartServer(testserver::LoginRule());
    m_proxy.Install(server);
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), true);
    bool sawLocked = false;
    ASSERT_TRUE(SignInUntilReady(&sawLocked));
    SessionContext& session = GetSessionContext();
    session.loginInfo.fileProxy = server.GetAddress("localhost");
    const std::filesystem::path sent = m_dir.path() / "plan for Bob.txt";
    const std::filesystem::path received = m_dir.path() / "from Bob.txt";
    {
        std::ofstream out(sent, std::ios::binary);
        out << "only for Bob";
    }
    // Offered to Bob, who has not answered yet; and a file Bob sent that came in whole.
    ASSERT_TRUE(session.SendFile("c2", sent.string()));
    const std::string receivedId = "0123456789ABCDEF0123456789ABCDEF";
    m_proxy.Offer(receivedId, "from Bob to op");
    ASSERT_TRUE(session.AcceptFile(receivedId, received.string(), 14));
    const auto windows = [] {
        std::vector<TransferDlg*> shown;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* transfer = qobject_cast<TransferDlg*>(window);
                transfer && transfer->isVisible())
                shown.push_back(transfer);
        }
        return shown;
    };
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<TransferDlg*> shown = windows();
        return shown.size() == 2 && std::any_of(shown.begin(), shown.end(),
                                                [](TransferDlg* w) { return w->IsFinished(); });
    }));
    ASSERT_EQ(OperatorTransfers::Instance().Count(), 1u) << "the offer still waits for Bob";
    const std::size_t boxesBefore = m_boxes.Texts().size();

    Frame()->GetRouter().Execute(kSignOutCommandId);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(PumpUntil([] { return OperatorTransfers::Instance().Count() == 0; }));
    EXPECT_TRUE(windows().empty()) << "a window came back when its transfer ended";
    EXPECT_EQ(m_boxes.Texts().size(), boxesBefore) << "nor does a box tell of them";
    std::ifstream in(received, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "from Bob to op");
}

// What the first operator typed into the filter boxes (the contact list's in the main window,
// the compact window's) was their search, a colleague's or a visitor's name: it is no filter
// of the next operator's lists, which would open showing that search and hiding the rest.
TEST_F(SignInFlowTest, TheNextOperatorsListsAreNotFilteredByTheFirstOnesSearch)
{
    StartServerWithASecondOperator();
    RegisterMainView();
    RegisterLiteDlg();
    struct FactoryReset
    {
        ~FactoryReset()
        {
            SetCompactWindowFactory(nullptr);
            SetMainViewFactory(nullptr);
        }
    } factoryReset;
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), true);
    bool sawLocked = false;
    ASSERT_TRUE(SignInUntilReady(&sawLocked));
    CMainFrame& frame = *Frame();
    MainView* view = frame.GetMainView();
    AbstractList* contacts = view ? view->GetPageList(kViewTabRizerods) : nullptr;
    ASSERT_NE(contacts, nullptr);
    frame.GetRouter().Execute(kCmdRizerodsFilter);
    ASSERT_TRUE(PumpUntil([contacts] { return contacts->GetFilterEdit() != nullptr; }));
    auto* lite = dynamic_cast<LiteDlg*>(frame.GetCompactWindow());
    ASSERT_NE(lite, nullptr);
    ASSERT_NE(lite->GetFilterEdit(), nullptr);
    contacts->GetFilterEdit()->setText(QStringLiteral("Bob"));
    lite->GetFilterEdit()->setText(QStringLiteral("Bob"));
    ASSERT_EQ(contacts->GetReport().GetFilterText(), QStringLiteral("Bob"));

    frame.GetRouter().Execute(kSignOutCommandId);
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr && !GetSessionContext().signedIn; }));
    TypeCredentials(QString::fromLatin1(kSecond), QStringLiteral("second"), true);
    ASSERT_TRUE(SignInUntilReady(&sawLocked)) << StatusText().toStdString();
    ASSERT_EQ(GetRizerodStore().GetMyId(), "c3");
    EXPECT_EQ(contacts->GetFilterEdit()->text().toStdString(), "");
    EXPECT_EQ(contacts->GetReport().GetFilterText().toStdString(), "");
    EXPECT_EQ(lite->GetFilterEdit()->text().toStdString(), "");
}

// The visitor lines the test server sends for a visitor at a state: "busy" chats with another
// operator in group 2048, "queued" waits in the queue.
void PushVisitor(TestServer& server, const std::string& id, const std::string& state)
{
    server.Push("VAZO0007R^" + id + "^VAZO1001S^a.example^https://shop.example.com/^$^$^$^$^$^$^" +
                id + "^1^0^1^0^0^$^1^$^$^$^192.0.2.1^$^$^$^$^$^$");
    if (state == "busy")
        server.Push("VAZO1006S^" + id + "^Anna^other@example.com^$^$^2048^en^1^$^$^$");
    else if (state == "queued") {
        server.Push("VAZO1005S^" + id);
        server.Push("VAZO1002S^" + id);
    }
}

// The full visitor list of the frame's view, with the visitor's row focused.
bool FocusVisitor(CMainFrame& frame, const std::string& id)
{
    MainView* view = frame.GetMainView();
    auto* list = dynamic_cast<VisitorsDlg*>(view ? view->GetPageList(kViewTabVisitors) : nullptr);
    if (!list)
        return false;
    list->RepopulateVisitors();
    return list->SelectVisitor(id);
}

int VisitorState(const std::string& id)
{
    const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, false);
    return visitor ? visitor->GetState() : 0;
}

// "Supervise chat" and "Accept visitor" act on the full list's focused visitor, enabled only
// for the state and rights they need, and send their lines to the server.
TEST_F(SignInFlowTest, SuperviseAndAcceptActOnTheFocusedVisitor)
{
    TestServer& server = StartServer(testserver::LoginRule());
    // The program's own view, with its visitor list.
    RegisterMainView();
    struct ViewReset
    {
        ~ViewReset() { SetMainViewFactory(nullptr); }
    } viewReset;
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), true);
    bool sawLocked = false;
    ASSERT_TRUE(SignInUntilReady(&sawLocked));
    CMainFrame& frame = *Frame();
    platform::ui::CommandRouter& router = frame.GetRouter();
    GetRightsManager().ClearRights();

    PushVisitor(server, "vb", "busy");
    PushVisitor(server, "vq", "queued");
    PushVisitor(server, "vn", "browsing");
    ASSERT_TRUE(PumpUntil([] {
        return VisitorState("vb") == kVisitorBusy && VisitorState("vq") == kVisitorQueued &&
               VisitorState("vn") != 0;
    }));

    struct Case
    {
        const char* visitor;
        const char* right; // granted for the row; null for none
        bool supervise;
        bool accept;
    };
    const Case cases[] = {
        {"vb", nullptr, false, false},
        {"vb", "APPLICATION_OBJ_MONITOR_CHATS", true, false},
        {"vq", "APPLICATION_OBJ_MONITOR_CHATS", false, false},
        {"vq", "APPLICATION_OBJ_CHAT_SELECTION", false, true},
        {"vn", "APPLICATION_OBJ_CHAT_SELECTION", false, false},
        {"vb", "APPLICATION_OBJ_CHAT_SELECTION", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.visitor) + " " + (c.right ? c.right : "no right"));
        GetRightsManager().ClearRights();
        if (c.right)
            GetRightsManager().SetRight(c.right, "1");
        ASSERT_TRUE(FocusVisitor(frame, c.visitor));
        router.UpdateCommandUI();
        EXPECT_EQ(router.QueryState(kCmdSuperviseChat).enabled, c.supervise);
        EXPECT_EQ(router.QueryState(kCmdAcceptVisitor).enabled, c.accept);
    }

    // Enabled, each sends its line for the focused visitor.
    GetRightsManager().SetRight("APPLICATION_OBJ_MONITOR_CHATS", "1");
    ASSERT_TRUE(FocusVisitor(frame, "vb"));
    ASSERT_TRUE(router.Invoke(kCmdSuperviseChat));
    EXPECT_TRUE(server.WaitForCommand(Pattern("VAZO0015C^2048^*^$^1"), kGuard).has_value());
    ASSERT_TRUE(FocusVisitor(frame, "vq"));
    ASSERT_TRUE(router.Invoke(kCmdAcceptVisitor));
    EXPECT_TRUE(server.WaitForCommand(Pattern("VAZO0080C^vq"), kGuard).has_value());

    // With the link gone the visitors stay listed, but a request would reach nobody: the
    // operator is told instead of waiting for a chat that never comes.
    // The rights go with the link (a moment after the socket): Accept is off then. Were it
    // still on, it must tell.
    server.Drop();
    ASSERT_TRUE(PumpUntil([] { return !IsServerLinkUp() && !GetSessionContext().signedIn; }));
    const auto notSent = [this] {
        const std::vector<std::string> texts = m_boxes.Texts();
        return std::count(texts.begin(), texts.end(), LoadResString(kVisitorActionNotSentTextId));
    };
    ASSERT_TRUE(FocusVisitor(frame, "vq"));
    EXPECT_FALSE(router.QueryState(kCmdAcceptVisitor).enabled);
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    ASSERT_TRUE(router.Invoke(kCmdAcceptVisitor));
    EXPECT_EQ(notSent(), 1);
    EXPECT_EQ(VisitorState("vq"), kVisitorQueued);

    // With nothing focused both are off.
    MainView* view = frame.GetMainView();
    view->GetPageList(kViewTabVisitors)->GetReport().ClearSelection();
    router.UpdateCommandUI();
    EXPECT_FALSE(router.QueryState(kCmdSuperviseChat).enabled);
    EXPECT_FALSE(router.QueryState(kCmdAcceptVisitor).enabled);
}

// Every command that a signed-in operator finds enabled in the ribbon, the application menu
// and the tray menu does something: it opens a window, sends its line to the server or
// changes the program's state. A command enabled without a row here fails the test. The
// compact window's ribbon, File menu and identity card menus are held to the same rule.
class EveryCommandTest : public SignInFlowTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(EveryCommandTest, EveryCommandEnabledAfterSignInDoesWhatItSays)
{
    const bool compact = GetParam();
    TestServer& server = StartServer(testserver::LoginRule());
    server.Always(testserver::When("VAZO0039C").Reply("VAZO0039R^1"));
    std::vector<std::string> opened;
    const UrlOpener previousOpener = SetUrlOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // The compact window and the main window's view are made through the factories the
    // program's start installs.
    struct FactoryReset
    {
        bool installed;
        ~FactoryReset()
        {
            if (!installed)
                return;
            SetCompactWindowFactory(nullptr);
            SetMainViewFactory(nullptr);
        }
    } factoryReset{compact};
    if (compact) {
        RegisterMainView();
        RegisterLiteDlg();
    }
    StartProgram();
    ASSERT_TRUE(PumpUntil([this] { return Dialog() != nullptr; }));
    TypeCredentials(QString::fromLatin1(kLogin), QStringLiteral("right"), true);
    bool sawLocked = false;
    ASSERT_TRUE(SignInUntilReady(&sawLocked));
    CMainFrame& frame = *Frame();
    // The log window, as the program's main gives it (it takes the log's view from here on).
    GetProgramLog().SetWindowFactory(CreateLogFrame);

    // In the compact window (its right granted), its commands run through its own router.
    LiteDlg* lite = nullptr;
    if (compact) {
        GetRightsManager().SetRight("APPLICATION_OBJ_COMPACT_MODE", "1");
        frame.SetLiteMode(true, false);
        lite = dynamic_cast<LiteDlg*>(frame.GetCompactWindow());
        ASSERT_NE(lite, nullptr);
        ASSERT_TRUE(PumpUntil([lite] { return lite->isVisible(); }));
    }
    platform::ui::CommandRouter& router = lite ? lite->GetRouter() : frame.GetRouter();

    std::set<int> offered;
    // The identity card's menus are greyed item by item rather than through the router.
    std::set<int> menuEnabled;
    std::function<void(const platform::Menu&)> collect = [&](const platform::Menu& menu) {
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            if (const platform::Menu* sub = menu.GetSubMenu(i))
                collect(*sub);
            else if (const platform::UINT id = menu.GetMenuItemID(i); id != 0 && id != ~0u)
                offered.insert(static_cast<int>(id));
        }
    };
    if (lite) {
        for (const platform::Menu& menu : {lite->BuildPersonalizeMenu(), lite->BuildStatusMenu()}) {
            std::function<void(const platform::Menu&)> enabledOf = [&](const platform::Menu& m) {
                for (int i = 0; i < m.GetMenuItemCount(); ++i) {
                    if (const platform::Menu* sub = m.GetSubMenu(i)) {
                        enabledOf(*sub);
                        continue;
                    }
                    const platform::UINT id = m.GetMenuItemID(i);
                    if (id != 0 && id != ~0u &&
                        (m.GetMenuState(id, platform::MF_BYCOMMAND) & platform::MF_GRAYED) == 0)
                        menuEnabled.insert(static_cast<int>(id));
                }
            };
            enabledOf(menu);
            collect(menu);
        }
    }
    platform::ui::RibbonBar& ribbon = lite ? *lite->GetRibbon() : *frame.GetRibbon();
    for (platform::ui::RibbonTab* tab : ribbon.GetTabs()) {
        for (platform::ui::RibbonGroup* group : tab->GetGroups()) {
            for (const auto& control : group->GetControls()) {
                // A pop-up button only opens its menu; its items are the commands.
                if (control->GetKind() != platform::ui::RibbonControlKind::Popup)
                    offered.insert(control->GetId());
                collect(control->GetMenu());
            }
        }
    }
    for (const auto& control : ribbon.GetQuickAccessControls())
        offered.insert(control->GetId());
    collect(ribbon.GetApplicationMenu());
    collect(frame.BuildTrayMenu());

    SessionContext& session = GetSessionContext();
    const auto statusSent = [&server](const char* wire) {
        return [&server, wire] {
            return server.WaitForCommand(Pattern(std::string("VAZO0009C^*^") + wire), kGuard)
                .has_value();
        };
    };
    struct Effect
    {
        std::function<void()> before;
        std::function<bool()> done;
    };
    bool topMost = false;
    const auto opens = [&opened](std::string address) {
        return [&opened, address] {
            return std::find(opened.begin(), opened.end(), address) != opened.end();
        };
    };
    // A setting flipped by the command, read before it runs.
    std::map<std::string, bool> flags;
    const auto flips = [&flags, &session](const char* key) {
        return Effect{
            [&flags, &session, key] { flags[key] = session.settings.GetBoolSetting(key); },
            [&flags, &session, key] { return session.settings.GetBoolSetting(key) != flags[key]; }};
    };
    // A modal dialog the command opens: seen (by its class), then closed.
    bool aboutSeen = false;
    const auto closeModalWhenOpen = [&aboutSeen] {
        aboutSeen = false;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, &aboutSeen] {
            if (auto* about = qobject_cast<AboutDlg*>(QApplication::activeModalWidget())) {
                aboutSeen = about->GetDlgItem(AboutDlg::kAccountId) != nullptr;
                about->reject();
                timer->deleteLater();
            }
        });
        timer->start(10);
    };
    // The account's list managers: the window of the command opens modally.
    std::string managerSeen;
    const auto closeManagerWhenOpen = [&managerSeen] {
        managerSeen.clear();
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, &managerSeen] {
            if (auto* manager = qobject_cast<ListManagerDlg*>(QApplication::activeModalWidget())) {
                managerSeen = manager->windowTitle().toStdString();
                manager->reject();
                timer->deleteLater();
            }
        });
        timer->start(10);
    };
    const auto manager = [&](const char* title) {
        return Effect{closeManagerWhenOpen, [&managerSeen, title] { return managerSeen == title; }};
    };
    bool sheetSeen = false;
    const auto closeSheetWhenOpen = [&sheetSeen] {
        sheetSeen = false;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, &sheetSeen] {
            if (auto* sheet = qobject_cast<CustomizeDlg*>(QApplication::activeModalWidget())) {
                sheetSeen = sheet->GetCommandList()->count() > 0;
                sheet->reject();
                timer->deleteLater();
            }
        });
        timer->start(10);
    };
    // The custom visitor details editor: named and confirmed as the operator would.
    const auto nameTheCustomDetails = [] {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer] {
            if (auto* editor =
                    qobject_cast<AdvancedDetailsDlg*>(QApplication::activeModalWidget())) {
                editor->GetNameBox()->setText(QStringLiteral("Sign-in panel"));
                editor->OnOK();
                timer->deleteLater();
            }
        });
        timer->start(10);
    };
    const auto theme = [&frame, &session](int id) {
        return Effect{[&frame, id] {
                          // From another theme, so that the command has something to change.
                          frame.SetTheme(id == kFirstThemeCommandId ? 1 : 0, false);
                      },
                      [&frame, &session, id] {
                          return frame.GetTheme() == id - kFirstThemeCommandId &&
                                 session.settings.GetIntSetting("Theme") ==
                                     id - kFirstThemeCommandId;
                      }};
    };
    const auto scheme = [&frame, &session](int id) {
        return Effect{
            [&frame, id] { frame.SetColorScheme(id == kSchemeBlue ? kSchemeWhite : kSchemeBlue); },
            [&frame, &session, id] {
                return frame.GetColorScheme() == id &&
                       session.settings.GetIntSetting("RibbonStyle") == id;
            }};
    };
    // A page list's filter bar or field chooser, shown or hidden by the command.
    const auto pageList = [&frame](int key) {
        MainView* view = frame.GetMainView();
        return view ? view->GetPageList(key) : nullptr;
    };
    std::map<int, bool> shown;
    const auto togglesFilter = [&shown, pageList](int command, int key) {
        const auto state = [pageList, key] {
            AbstractList* list = pageList(key);
            return list && list->IsFilterBarVisible();
        };
        return Effect{[&shown, command, state] { shown[command] = state(); },
                      [&shown, command, state, pageList, key] {
                          return pageList(key) && state() != shown[command];
                      }};
    };
    const auto togglesChooser = [&shown, pageList](int command, int key) {
        const auto state = [pageList, key] {
            AbstractList* list = pageList(key);
            return list && list->GetFieldChooser() && list->GetFieldChooser()->isVisible();
        };
        return Effect{[&shown, command, state] { shown[command] = state(); },
                      [&shown, command, state, pageList, key] {
                          return pageList(key) && state() != shown[command];
                      }};
    };
    bool printSeen = false;
    const auto closePrintDialogWhenOpen = [&printSeen] {
        printSeen = false;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, &printSeen] {
            if (auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
                printSeen = true;
                dialog->reject();
                timer->deleteLater();
            }
        });
        timer->start(10);
    };
    const auto groupsBy = [&session](int value) {
        return Effect{[&session, value] {
                          session.settings.SetIntSetting("RizerodsShowGroups", 0, true);
                          session.settings.SetIntSetting("RizerodsGroupBy", value == 1 ? 2 : 1,
                                                         true);
                      },
                      [&session, value] {
                          return session.settings.GetBoolSetting("RizerodsShowGroups") &&
                                 session.settings.GetIntSetting("RizerodsGroupBy") == value;
                      }};
    };
    // "Change Password...": the window is filled in and confirmed, and the new password's
    // digest goes to the server for the own contact.
    const auto changePasswordWhenOpen = [] {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer] {
            if (auto* dialog =
                    qobject_cast<ChangePasswordDlg*>(QApplication::activeModalWidget())) {
                const auto edit = [dialog](int id) {
                    return qobject_cast<QLineEdit*>(dialog->GetDlgItem(id));
                };
                edit(ChangePasswordDlg::kOldPasswordId)->setText(QStringLiteral("right"));
                edit(ChangePasswordDlg::kNewPasswordId)->setText(QStringLiteral("n3w-pass"));
                edit(ChangePasswordDlg::kConfirmPasswordId)->setText(QStringLiteral("n3w-pass"));
                dialog->OnOK();
                timer->deleteLater();
            }
        });
        timer->start(10);
    };
    // "Set Status Description...": a text typed and confirmed becomes the own description.
    const auto describeWhenOpen = [] {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer] {
            if (auto* dialog = qobject_cast<DescriptionDlg*>(QApplication::activeModalWidget())) {
                dialog->GetTextBox()->setEditText(QStringLiteral("Back at three"));
                dialog->OnOK();
                timer->deleteLater();
            }
        });
        timer->start(10);
    };
    const auto passwordSent = [&server] {
        Pattern pattern("VAZO0084C");
        pattern.Field(2, "updatePassword");
        pattern.Field(4, GetMd5String("n3w-pass"));
        return server.WaitForCommand(pattern, testserver::Milliseconds(1)).has_value();
    };
    // "Groups": the groups window lists the groups, then is closed.
    bool groupsSeen = false;
    const auto closeGroupsWhenOpen = [&groupsSeen] {
        groupsSeen = false;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, &groupsSeen] {
            if (auto* groups = qobject_cast<GroupsDlg*>(QApplication::activeModalWidget())) {
                groupsSeen = groups->GetReport()->GetRecords().GetCount() > 0;
                groups->reject();
                timer->deleteLater();
            }
        });
        timer->start(10);
    };
    // "New Task": the new event's window opens; it is closed unsaved.
    bool eventWindowSeen = false;
    const auto closeEventWindowWhenOpen = [&eventWindowSeen] {
        eventWindowSeen = false;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, &eventWindowSeen] {
            if (auto* window =
                    qobject_cast<CEventPropertiesDlg*>(QApplication::activeModalWidget())) {
                eventWindowSeen = true;
                window->reject();
                timer->deleteLater();
            }
        });
        timer->start(10);
    };
    // The preferences window opens at the command's page; it is closed again unsaved, so
    // the commands after it find the program as before.
    const auto opensPreferences = [](int page) {
        return Effect{[] {},
                      [page] {
                          PreferencesDlg* window = GetOpenPreferencesDlg();
                          if (!window || !window->isVisible() || window->GetShownPage() != page)
                              return false;
                          window->DestroyWindow();
                          return true;
                      }};
    };
    int newsReload = 0;
    const auto leavesCompact = [&frame, &session](bool calendar) {
        return Effect{[] {},
                      [&frame, &session, calendar] {
                          MainView* view = frame.GetMainView();
                          if (session.settings.GetBoolSetting("LiteMode") || !frame.isVisible() ||
                              (calendar && (!view || !view->IsTabVisible(kViewTabCalendar))))
                              return false;
                          frame.SetLiteMode(true, false);
                          return true;
                      }};
    };
    const std::map<int, Effect> effects = {
        {kCmdCalendarNewTask,
         {closeEventWindowWhenOpen, [&eventWindowSeen] { return eventWindowSeen; }}},
        // "Reminder": the reminders window shows; it is closed again.
        {kCmdCalendarReminder,
         {[] {},
          [] {
              CRemindersDialog* window = GetRemindersDialog();
              if (!window || !window->isVisible())
                  return false;
              window->close();
              return true;
          }}},
        {kCmdChangePassword, {changePasswordWhenOpen, passwordSent}},
        {kCmdStatusDescription,
         {describeWhenOpen,
          [&server] {
              // The presence goes out again with the new text.
              Pattern pattern("VAZO0009C");
              pattern.Field(3, "Back at three");
              return server.WaitForCommand(pattern, testserver::Milliseconds(1)).has_value();
          }}},
        {kCmdRizerodGroups, {closeGroupsWhenOpen, [&groupsSeen] { return groupsSeen; }}},
        // The compact window's "History": the operator's own chat history, on that page of
        // the own contact's window, which is then closed.
        {32827,
         {[] {},
          [] {
              RizerodStore& store = GetRizerodStore();
              auto* window = dynamic_cast<RizerodDlg*>(store.FindRizerodDlg(store.GetMyId()));
              if (!window || !window->isVisible() ||
                  window->GetCurrentPage() != kRizerodHistoryPage)
                  return false;
              window->close();
              return true;
          }}},
        // "Edit profile": the own profile dialog shows the own contact, then is closed unsaved.
        {kCmdEditProfile,
         {[] {},
          [] {
              ProfileDlg* dialog = GetOpenProfileDlg();
              if (!dialog || !dialog->isVisible())
                  return false;
              dialog->close();
              return true;
          }}},
        {kCmdPreferences, opensPreferences(PreferencesDlg::kGeneralPage)},
        {kCmdPrivacy, opensPreferences(PreferencesDlg::kPrivacyPage)},
        {kCmdAutoInviteSettings, opensPreferences(PreferencesDlg::kVisitorsPage)},
        {kCmdVisitorsFilter, togglesFilter(kCmdVisitorsFilter, kViewTabVisitors)},
        {kCmdVisitorsFields, togglesChooser(kCmdVisitorsFields, kViewTabVisitors)},
        {kCmdVisitorsPrint, {closePrintDialogWhenOpen, [&printSeen] { return printSeen; }}},
        {kCmdRizerodsFilter, togglesFilter(kCmdRizerodsFilter, kViewTabRizerods)},
        {kCmdRizerodsFields, togglesChooser(kCmdRizerodsFields, kViewTabRizerods)},
        {kCmdRizerodsShowGroups, flips("RizerodsShowGroups")},
        {kCmdRizerodsShowOffline, flips("RizerodsShowOffline")},
        {kCmdGroupByGroups, groupsBy(1)},
        {kCmdGroupByDepartments, groupsBy(2)},
        {kCmdGroupByCompany, groupsBy(3)},
        {kShowCommandId, {[&] { frame.hide(); }, [&] { return frame.isVisible(); }}},
        {kTopMostCommandId,
         {[&] { topMost = session.settings.GetBoolSetting("TopMost"); },
          [&] { return session.settings.GetBoolSetting("TopMost") != topMost; }}},
        // Custom Visitor Details: with the session ready the panel goes to the server; this
        // account's dictionary has no entry for it yet, so a private one is asked for first.
        {35390,
         {nameTheCustomDetails,
          [&server] {
              Pattern entry("VAZO0084C");
              entry.Field(2, "addDictionaryEntry");
              entry.Field(3, "crm_panel");
              return server.WaitForCommand(entry, testserver::Milliseconds(1)).has_value();
          }}},
        // News: the feed list is read again.
        {kCmdNews,
         {[&newsReload] { newsReload = GetNewsPanels().CurrentReload(); },
          [&newsReload] { return GetNewsPanels().CurrentReload() > newsReload; }}},
        {kCmdDiagnostics,
         {[] {},
          [] {
              auto* window = dynamic_cast<QWidget*>(GetProgramLog().GetWindow());
              return window && window->isVisible();
          }}},
        {kCmdControlPanel, {[] {}, [&opened] { return !opened.empty(); }}},
        {32964, // Tip of the Day
         {[] {},
          [] {
              const TipWindow* window = TipHolder::Instance().GetWindow();
              return window && window->isVisible();
          }}},
        {kCmdAway, {[] {}, statusSent("1")}},
        {kCmdInvisible, {[] {}, statusSent("5")}},
        {kCmdFreeForChat, {[] {}, statusSent("3")}},
        {kCmdFreeForCall, {[] {}, statusSent("4")}},
        {kCmdAvailable, {[&] { session.SetStatus(kStatusAway); }, statusSent("0")}},
        {kCmdOffline,
         {[] {},
          [&session] {
              const ZentravoPlugin* plugin = GetZentravoPlugin();
              return !session.signedIn && plugin && !plugin->IsConnected();
          }}},
        {kSignOutCommandId,
         {[] {}, [this] { return Dialog() != nullptr && Dialog()->isVisible(); }}},
        {kExitCommandIdMainFrame, {[] {}, [&frame] { return frame.IsClosing(); }}},
        {kCmdHelp, {[] {}, opens(LoadResString(34068))}},
        {kCmdReportProblem, {[] {}, opens(LoadResString(kReportProblemAddressId))}},
        {kCmdAbout, {closeModalWhenOpen, [&aboutSeen] { return aboutSeen; }}},
        {35368, manager("Canned Responses")},
        {35369, manager("URL Addresses")},
        {35370, manager("Aliases")},
        {kCmdCustomize, {closeSheetWhenOpen, [&sheetSeen] { return sheetSeen; }}},
        {kCmdCustomizeQuickAccess, {closeSheetWhenOpen, [&sheetSeen] { return sheetSeen; }}},
        // Answered other than Yes (the recorder's OK), it asks and changes nothing.
        {kCmdDefaultSettings,
         {[] {},
          [this] {
              const std::vector<std::string> texts = m_boxes.Texts();
              return std::find(texts.begin(), texts.end(), LoadResString(34646)) != texts.end();
          }}},
        {35075, // Welcome screen
         {[&frame] { delete frame.GetWelcomeWindow(); },
          [&frame] { return frame.GetWelcomeWindow() && frame.GetWelcomeWindow()->isVisible(); }}},
        // The visitor commands act on the full list's focused visitor.
        {kCmdSuperviseChat,
         {[&] {
              PushVisitor(server, "vb", "busy");
              PumpUntil([] { return VisitorState("vb") == kVisitorBusy; });
              GetRightsManager().SetRight("APPLICATION_OBJ_MONITOR_CHATS", "1");
              FocusVisitor(frame, "vb");
          },
          [&server] {
              return server.WaitForCommand(Pattern("VAZO0015C^2048^*"), kGuard).has_value();
          }}},
        {kCmdAcceptVisitor,
         {[&] {
              PushVisitor(server, "vq", "queued");
              PumpUntil([] { return VisitorState("vq") == kVisitorQueued; });
              GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
              FocusVisitor(frame, "vq");
          },
          [&server] {
              return server.WaitForCommand(Pattern("VAZO0080C^vq"), kGuard).has_value();
          }}},
        {kCmdAutoInvite, flips("AutoInvite")},
        {kCmdAutoInviteRibbon, flips("AutoInvite")},
        {kCmdShowVisitorGroups, flips("FilterVisitorGroups")},
        {kCmdShowOfflineVisitors, flips("FilterVisitorStatus")},
        {34138, flips("VisitorsPreview")},
        {35376, flips("VisitorsDetails")},
        {kCmdMyCalendar, flips("CalendarShowMyEvents")},
        {kCmdSharedCalendar, flips("CalendarShowGroupEvents")},
        // The only language listed is the current one: choosing it changes nothing.
        {39800, {[] {}, [] { return GetLanguageManager().GetCurrentLanguage() == 1033; }}},
        {32979, theme(32979)},
        {32980, theme(32980)},
        {32981, theme(32981)},
        {32982, theme(32982)},
        {32983, theme(32983)},
        {32985, theme(32985)},
        {kSchemeBlue, scheme(kSchemeBlue)},
        {kSchemeBlack, scheme(kSchemeBlack)},
        {kSchemeSilver, scheme(kSchemeSilver)},
        {kSchemeAqua, scheme(kSchemeAqua)},
        {kSchemeScenic, scheme(kSchemeScenic)},
        {kSchemeWhite, scheme(kSchemeWhite)},
        // The compact window's own commands. "Fullscreen Mode" and its "Calendar" go to the
        // main window (the calendar's tab shown); the compact window comes back for the rest.
        {kFullscreenCommandId, leavesCompact(false)},
        {kLiteCalendarCommandId, leavesCompact(true)},
        {35020, flips("ShowIdentity")},
        {kToggleStatusBarCommandId,
         {[&] { shown[kToggleStatusBarCommandId] = lite->GetStatusBar()->isVisible(); },
          [&] { return lite->GetStatusBar()->isVisible() != shown[kToggleStatusBarCommandId]; }}},
    };

    router.UpdateCommandUI();
    std::vector<int> enabled;
    for (int id : offered) {
        if (!router.QueryState(id).enabled && !menuEnabled.count(id))
            continue;
        EXPECT_TRUE(effects.count(id))
            << "command " << id << " is enabled after sign-in, and nothing here says what it does";
        enabled.push_back(id);
    }
    // The commands that end the session or the program come last, in this order.
    const std::vector<int> last = {kCmdOffline, kSignOutCommandId, kExitCommandIdMainFrame};
    std::vector<int> order;
    for (int id : enabled) {
        if (std::find(last.begin(), last.end(), id) == last.end())
            order.push_back(id);
    }
    for (int id : last) {
        EXPECT_NE(std::find(enabled.begin(), enabled.end(), id), enabled.end())
            << "command " << id << " is not offered enabled";
        order.push_back(id);
    }
    for (int id : order) {
        const auto effect = effects.find(id);
        if (effect == effects.end())
            continue;
        SCOPED_TRACE(id);
        effect->second.before();
        // An identity menu's item the compact window does not handle goes to the frame.
        platform::ui::CommandRouter& runner = router.HasHandler(id) ? router : frame.GetRouter();
        EXPECT_TRUE(runner.Invoke(id)) << "the command did not run";
        EXPECT_TRUE(PumpUntil(effect->second.done)) << "command " << id << " had no effect";
    }
    SetUrlOpener(previousOpener);
    GetProgramLog().SetWindowFactory(nullptr);
    TipHolder::Instance().Destroy();
    // The control panel opened with the ticket the server accepted.
    ASSERT_FALSE(session.ticket.empty());
    EXPECT_EQ(std::count_if(opened.begin(), opened.end(),
                            [&session](const std::string& address) {
                                return address.find(session.ticket) != std::string::npos;
                            }),
              1);
}

INSTANTIATE_TEST_SUITE_P(Windows, EveryCommandTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "CompactWindow" : "MainWindow");
                         });

} // namespace
} // namespace vexlo
