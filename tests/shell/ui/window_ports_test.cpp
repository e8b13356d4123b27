// What the windows do for the lower layers' requests, as installed at start.

#include "shell/ui/window_ports.h"

#include "administration/rights_manager.h"
#include "core/plugin.h"
#include "core/texts.h"
#include "core/ui/addin_manager_dlg.h"
#include "imgateway/proxy_im_protocol_plugin.h"
#include "imgateway/proxy_im_session.h"
#include "imgateway/session_observer.h"
#include "platform/win/message.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// A network's plug-in disabled from its menu asks whether to restart now; on Yes the program
// starts anew. When it cannot, the operator, who waits for the restart, is told that the
// change is not applied yet; a restart that starts says nothing.
TEST(GatewayPluginHostTest, ARestartThatCannotStartAfterDisablingANetworkIsTold)
{
    // The host window answers the plug-in's questions with Yes and its notices with OK.
    const platform::HWND host = platform::CreateMessageWindow(
        [](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
           platform::LPARAM lParam) -> platform::LRESULT {
            if (message != WM_PLUGIN_COMMAND)
                return platform::DefWindowProc(hwnd, message, wParam, lParam);
            const auto* record = reinterpret_cast<const PluginCommandRecord*>(lParam);
            if (std::u16string_view(record->name) == u"MessageBox") {
                const auto* box = reinterpret_cast<const MessageBoxRecord*>(record->data);
                if (box->result)
                    *box->result = box->buttons == 0 ? 1 : 6;
            }
            return 0;
        });
    ASSERT_NE(host, nullptr);
    // Installed again: the test program installs the ports while its globals are still
    // being built, and the gateway's host record may be built (empty) after that.
    InstallWindowPorts();
    GetProxyIMSession().SetTicketRequester([] { return false; });
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);

    struct Case
    {
        const char* name;
        RestartStarter starter;
        bool told;
    };
    const std::vector<Case> cases = {
        {"no way to restart here", nullptr, true},
        {"the new process did not start", [] { return false; }, true},
        {"the new process started", [] { return true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = std::make_unique<ProxyIMProtocolPlugin>(3, u"ICQ");
        plugin->Initialize(51003, "/nonexistent/");
        plugin->CPlugin::SetHostWindow(host);
        GetSessionContext().settings.AddImProtocol(3, "ICQ");
        SetRestartStarter(c.starter);
        boxes.shown.clear();

        plugin->OnCommand(u"ProtocolHandler", ProxyIMProtocolPlugin::MenuDisableProtocol, 0);
        EXPECT_FALSE(GetSessionContext().settings.HasImProtocol(3));
        if (c.told) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, LoadResString(61665));
            EXPECT_TRUE(boxes.shown[0].error);
        } else {
            EXPECT_TRUE(boxes.shown.empty());
        }
        plugin.reset();
        platform::PumpMessages();
    }

    SetRestartStarter(nullptr);
    SetMessageBoxPresenter(nullptr);
    GetProxyIMSession().Reset();
    GetProxyIMSession().SetTicketRequester({});
    platform::DestroyWindow(host);
}

// The gateway's session ends its link, refused, without a gateway named or lost, or cannot
// reach the gateway and keeps trying: the open Add-ons Manager says why in its networks tab.
TEST(GatewayObserverHostTest, TheAddonsManagerSaysWhyTheGatewayIsDown)
{
    test::EnsureQApplication();
    InstallWindowPorts();
    GetProxyIMSession().SetTicketRequester([] { return false; });
    RightsManager& rights = GetRightsManager();
    rights.SetRight("APPLICATION_OBJ_PROTOCOLS_MANAGER", "1");
    const struct
    {
        const char* name;
        int refusal; // -1 none, -2 unreachable (no end), else OnLinkRefused(refusal == 1)
        std::uint32_t textId;
    } cases[] = {
        {"link lost", -1, 61695},
        {"gateway refused", 0, 61696},
        {"no gateway", 1, 61697},
        {"gateway unreachable, still tried", -2, 61476},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* dialog = new AddinManagerDlg;
        ASSERT_TRUE(dialog->Create(AddinManagerDlg::IDD, nullptr));
        GetSessionContext().settings.SetAddinManager(dialog);
        dialog->SelectTabByKey(AddinManagerDlg::kNetworkTabKey);
        {
            // As the gateway's session reports to the program's observer.
            ProxyIMSessionObserver observer;
            if (c.refusal == -2) {
                observer.OnLinkUnreachable();
            } else {
                if (c.refusal >= 0)
                    observer.OnLinkRefused(c.refusal == 1);
                observer.OnConnectionState(ProxyIMSession::ConnectionStateDisconnected);
            }
        }
        platform::PumpMessages();
        EXPECT_EQ(dialog->GetGatewayNote().toStdString(), LoadResString(c.textId));
        delete dialog;
    }
    rights.ClearRights();
    GetProxyIMSession().Reset();
    GetProxyIMSession().SetTicketRequester({});
}

} // namespace
} // namespace vexlo
