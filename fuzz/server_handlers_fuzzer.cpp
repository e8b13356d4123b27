// Server lines through the server's own message table with the program's handlers and the
// stores they read and write in place (session record, operator and contact stores, the
// stored-procedure replies, the host services on the bus), so that the code that
// interprets the server's fields is fuzzed, not only the cutting and splitting before it.
// Message boxes are answered with OK, the frame and popups are silent stand-ins, and what
// a handler posts to the main window is freed as the frame frees it. The stores are emptied
// after every input so that one input cannot make the next one slow.

#include "contacts/rizerod_store.h"
#include "core/host_services.h"
#include "core/host_window.h"
#include "core/message_box.h"
#include "core/plugin_host.h"
#include "core/protocol_services.h"
#include "core/service_registry.h"
#include "core/session_frame.h"
#include "core/settings/operator_store.h"
#include "platform/win/message.h"
#include "server/message_handlers.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "server/sign_in_handlers.h"
#include "server/zentravo_protocol.h"
#include "shell/layer_ports.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace vexlo;

class SilentFrame final : public SessionFrame, public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest&) override { return IDOK; }
    void UpdateStatusUI(int) override {}
    void ShowLoginDialog() override {}
    void SetLoginProgressText(const std::string&) override {}
    void CloseLoginDialog() override {}
    void ClosePreferencesWindow() override {}
    void OnSessionReady() override {}
    void ShowInfoPopup(std::unique_ptr<PopupHandler>, const std::string&,
                       const std::string&) override
    {
    }
    void ShowScheduledEventDlg() override {}
    void ApplyCommunicatorMode(bool) override {}
    void RefreshProtocolStatus(std::u16string_view, int) override {}
};

// What the handlers find at sign-in: a dictionary of contact properties and the operator.
void SetUpStores()
{
    RizerodStore& store = GetRizerodStore();
    int key = 1;
    for (const char* name : {"ZENTRAVO", "name", "host", "ip", "licence", "ssl", "type", "version",
                             "status", "group", "email"})
        store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
    if (!GetOperatorStore().Find("me@example.com").Get())
        GetOperatorStore().Add(new Operator("me@example.com"));
    GetOperatorStore().SetCurrent("me@example.com");
}

void ResetStores()
{
    RizerodStore& store = GetRizerodStore();
    store.Clear();
    store.ClearDictionary();
    store.SetPendingNotifies(0);
    store.SetLoadState(RizerodStore::kLoadIdle);
    ProcManager::GetInstance().ClearPendingProps();
    SessionContext& session = GetSessionContext();
    session.loginInfo = LoginInfo();
    session.skills.clear();
    session.accountProperties.clear();
    session.xmlVersionWaiters.clear();
    session.status = kStatusOnline;
    session.signedIn = false;
    session.sessionReady = false;
    SetUpStores();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static SilentFrame frame;
    // The subsystems behind the handlers and the host services, as start-up installs them.
    InstallModelPorts();
    RegisterHostServices();
    RegisterProtocolServices();
    RegisterSessionServices();
    static HostWindow host([](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                              platform::LPARAM lParam) -> platform::LRESULT {
        if (message == WM_OPERATOR_ADDED)
            std::free(reinterpret_cast<char*>(lParam));
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    });
    SetMessageBoxPresenter(&frame);
    SetSessionFrame(&frame);
    SetUpStores();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MessageHandlers table;
    static ZentravoProtocol protocol(nullptr, &table);

    protocol.OnConnected();
    // Chunk lengths from the last byte, as the line fuzzer does, so that lines also arrive
    // split across reads.
    std::uint32_t state = size ? data[size - 1] * 2654435761u + 1 : 1;
    std::size_t pos = 0;
    while (pos < size) {
        state = state * 1103515245u + 12345u;
        std::size_t length = 1 + (state >> 16) % 211;
        length = std::min(length, size - pos);
        if (!protocol.OnData(reinterpret_cast<const char*>(data) + pos, length))
            break; // a line beyond the bound ends the connection
        pos += length;
        // The main thread runs what was queued, now and then in the middle of the input.
        if ((state >> 8) % 4 == 0)
            platform::PumpMessages();
    }
    platform::PumpMessages();
    ResetStores();
    return 0;
}
