#pragma once

// The program's sign-in against the scripted test server: the host services and the main
// window, the plug-in manager with the built-in server protocol plug-in, a login profile,
// and recording stand-ins for what the operator would see (message boxes, the frame's
// popups and status, the host event "OnEvent").

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/host_services.h"
#include "core/host_window.h"
#include "core/message_box.h"
#include "core/plugin_host.h"
#include "core/plugin_manager.h"
#include "core/protocol_services.h"
#include "core/service_registry.h"
#include "core/session_frame.h"
#include "core/settings/operator_store.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "server/sign_in_handlers.h"
#include "server/zentravo_plugin.h"
#include "tests/server/session_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "testserver/server_replies.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo::test {

inline constexpr auto kServerGuard = std::chrono::duration_cast<testserver::Milliseconds>(kGuard);
inline constexpr platform::DWORD kGuardMs = 20000;

// Message boxes: the text of each, answered OK at once (after the hook, which runs while
// the box is "open" on the main thread).
class BoxRecorder final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_texts.push_back(request.text);
            m_parents.push_back(request.parent);
        }
        if (whileOpen)
            whileOpen();
        return IDOK;
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    // The window each box was shown over (null: the main window).
    std::vector<void*> Parents()
    {
        std::lock_guard lock(m_mutex);
        return m_parents;
    }

    std::function<void()> whileOpen;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
    std::vector<void*> m_parents;
};

// What the main frame would show.
class FrameRecorder final : public SessionFrame
{
public:
    void UpdateStatusUI(int status) override { statuses.push_back(status); }
    void ShowLoginDialog() override { ++loginDialogsShown; }
    void SetLoginProgressText(const std::string& text) override { progressTexts.push_back(text); }
    void CloseLoginDialog() override { ++loginDialogsClosed; }
    void ClosePreferencesWindow() override {}
    void OnSessionReady() override { ++sessionsReady; }
    void ShowInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                       const std::string& caption) override
    {
        popups.push_back(caption + ": " + text);
        const auto* simple = dynamic_cast<const SimplePopupHandler*>(handler.get());
        popupValues.push_back(simple ? simple->GetValue() : -1);
        popupsKeptInList.push_back(handler && handler->IsKeptInList());
        popupsEndingWithSession.push_back(handler && handler->EndsWithSession());
    }
    void ShowScheduledEventDlg() override { ++scheduledNotices; }
    void ApplyCommunicatorMode(bool) override {}
    void RefreshProtocolStatus(std::u16string_view, int state) override
    {
        paneStates.push_back(state);
    }

    std::vector<int> statuses;
    std::vector<std::string> progressTexts;
    std::vector<std::string> popups;
    std::vector<int> popupValues;
    // How the window side treats each popup: whether it may give way to newer ones, and
    // whether it goes when the session ends.
    std::vector<bool> popupsKeptInList;
    std::vector<bool> popupsEndingWithSession;
    std::vector<int> paneStates;
    int loginDialogsShown = 0;
    int loginDialogsClosed = 0;
    int sessionsReady = 0;
    int scheduledNotices = 0;
};

// Clears what a sign-in leaves in the process-wide records.
inline void ResetSessionRecords()
{
    SessionContext& session = GetSessionContext();
    session.signedIn = false;
    session.sessionReady = false;
    session.signedOut = true;
    session.communicatorMode = true;
    session.status = kStatusOnline;
    session.previousStatus = kStatusOnline;
    session.loginStatus = kStatusOnline;
    session.ticket.clear();
    session.ticketType = 0;
    session.skills.clear();
    session.accountProperties.clear();
    session.xmlVersionWaiters.clear();
    session.loginInfo = LoginInfo();
    session.settings.RemoveKey("UseLDAP");
    session.settings.RemoveKey("SynchronizeIMStatus");
    RizerodStore& store = GetRizerodStore();
    store.Clear();
    store.ClearDictionary();
    store.SetPendingNotifies(0);
    store.SetLoadState(RizerodStore::kLoadIdle);
    GetRightsManager().ClearRights();
    ProcManager::GetInstance().FailPendingCalls("the test ended");
    ProcManager::GetInstance().ClearPendingProps();
    GetOperatorStore().SetCurrent({});
}

class SignInFixture : public ::testing::Test
{
protected:
    SignInFixture()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }

    void SetUp() override
    {
        ResetSessionRecords();
        DestroyPluginManager();
        RegisterHostServices();
        RegisterProtocolServices();
        RegisterSessionServices();
        m_host = std::make_unique<HostWindow>([this](platform::HWND hwnd, platform::UINT message,
                                                     platform::WPARAM wParam,
                                                     platform::LPARAM lParam) -> platform::LRESULT {
            if (message == platform::WM_COMMAND)
                m_mainWindowCommands.push_back(wParam);
            // A new colleague's login comes as a malloc()ed text that the frame frees.
            if (message == WM_OPERATOR_ADDED) {
                std::free(reinterpret_cast<void*>(lParam));
                return 1;
            }
            return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
        SubscribeEvent(u"OnEvent", [this](platform::WPARAM code, platform::LPARAM) {
            m_events.push_back(static_cast<int>(code));
            return platform::LRESULT(1);
        });
        SetMessageBoxPresenter(&m_boxes);
        SetSessionFrame(&m_frame);
        // Empty plug-in folders: only the built-in plug-in loads.
        const std::filesystem::path root = m_dir.path() / "plugins";
        int index = 0;
        for (std::string* folder :
             {&m_folders.programPlugins, &m_folders.userPlugins, &m_folders.tempPlugins,
              &m_folders.phone, &m_folders.tempPhone}) {
            *folder = (root / std::to_string(index++)).string() + "/";
            std::filesystem::create_directories(*folder);
        }
        m_folders.program = root.string() + "/";
    }

    void TearDown() override
    {
        // The link goes first, ending with the goodbye while the server listens; then the
        // messages it queued run while the plug-in they name still exists.
        DisconnectServer();
        platform::PumpMessages();
        GetPluginManager().UnloadAllPlugins();
        DestroyPluginManager();
        if (m_server)
            m_server->Stop();
        platform::PumpMessages();
        SetSessionFrame(nullptr);
        SetMessageBoxPresenter(nullptr);
        m_host.reset();
        GetPluginHost().Shutdown();
        ResetSessionRecords();
    }

    // The test server, started with the rules the test set up through `configure`.
    testserver::TestServer&
    StartServer(const std::function<void(testserver::TestServer&)>& configure)
    {
        testserver::TestServer::Options options;
        options.certFile = m_cert.certFile;
        options.keyFile = m_cert.keyFile;
        m_server = std::make_unique<testserver::TestServer>(options);
        if (configure)
            configure(*m_server);
        EXPECT_TRUE(m_server->Start()) << m_server->GetError();
        return *m_server;
    }

    // The plug-in manager's start-up: the built-in server protocol plug-in first.
    ZentravoPlugin* LoadServerPlugin()
    {
        GetPluginManager().LoadAllPlugins(&CreateServerProtocolPlugin, m_folders);
        return GetZentravoPlugin();
    }

    // The current login profile, pointed at the test server.
    Operator* UseProfile(const std::string& login = "op@example.com")
    {
        OperatorStore& store = GetOperatorStore();
        if (!store.Find(login).Get())
            store.Add(new Operator(login));
        store.SetCurrent(login);
        Operator* profile = store.GetCurrent();
        profile->SetStoredPassword("se^cret-1");
        profile->m_savePassword = true;
        profile->m_status = kStatusOnline;
        profile->m_proxyType = Operator::kDirectConnection;
        profile->SetServerAddress(m_server ? m_server->GetAddress("localhost") : "localhost:1");
        return profile;
    }

    // Starts the plug-in and signs in with the current profile; true once signed in.
    bool SignIn(ZentravoPlugin** plugin = nullptr)
    {
        ZentravoPlugin* loaded = LoadServerPlugin();
        if (plugin)
            *plugin = loaded;
        if (!loaded || !GetSessionContext().SignIn(false, false))
            return false;
        return WaitUntil([] { return GetSessionContext().signedIn; });
    }

    // Pumps the main thread until the condition holds (or the guard runs out).
    static bool WaitUntil(const std::function<bool()>& condition)
    {
        return platform::PumpMessagesUntil(condition, kGuardMs);
    }
    bool WaitForEvent(int code, int times = 1)
    {
        return WaitUntil(
            [&] { return std::count(m_events.begin(), m_events.end(), code) >= times; });
    }

    // The codes of the commands the server received, in order.
    std::vector<std::string> ReceivedCodes(int connection = testserver::kAllConnections) const
    {
        std::vector<std::string> codes;
        for (const std::string& line : m_server->GetReceivedLines(connection))
            codes.push_back(line.substr(0, line.find('^')));
        return codes;
    }

    TempDir m_dir;
    TestCa m_ca;
    ScopedTrustStore m_trust;
    CertificateFiles m_cert;
    std::unique_ptr<testserver::TestServer> m_server;
    std::unique_ptr<HostWindow> m_host;
    PluginManager::Folders m_folders;
    BoxRecorder m_boxes;
    FrameRecorder m_frame;
    std::vector<int> m_events; // "OnEvent" codes, main thread
    std::vector<platform::WPARAM> m_mainWindowCommands;
};

} // namespace vexlo::test
