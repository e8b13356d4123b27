// Server lines through the server's own message table with the program's handlers and the
// stores they read and write in place (session record, operator and contact stores, the
// stored-procedure replies, the host services on the bus), so that the code that
// interprets the server's fields is fuzzed, not only the cutting and splitting before it.
// Message boxes are answered with OK, the frame and popups are silent stand-ins, and what
// a handler posts to the main window is freed as the frame frees it. After every input only
// what it changed is put back (a full reset per input cost more than the input itself), so
// that one input cannot make the next one slow. Settings are written under a private
// folder in memory, never into the operator's own.

#include "contacts/rizerod_store.h"
#include "conversations/chat_info_registry.h"
#include "conversations/chat_manager.h"
#include "conversations/support_ruzaru.h"
#include "core/host_services.h"
#include "core/host_window.h"
#include "core/message_box.h"
#include "core/plugin_host.h"
#include "core/protocol_services.h"
#include "core/service_registry.h"
#include "core/session_frame.h"
#include "core/settings/operator_store.h"
#include "fuzz/fuzz_support.h"
#include "platform/win/message.h"
#include "server/message_handlers.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "server/sign_in_handlers.h"
#include "server/zentravo_protocol.h"
#include "shell/layer_ports.h"
#include "visitors/visitors_manager.h"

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
constexpr const char* kDictionaryNames[] = {"ZENTRAVO", "name",  "host", "ip",
                                            "licence",  "ssl",   "type", "version",
                                            "status",   "group", "email"};

bool DictionaryIsPristine(const RizerodStore& store)
{
    const std::vector<Property>& rows = store.GetDictionary();
    if (rows.size() != std::size(kDictionaryNames))
        return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key != std::to_string(i + 1) || rows[i].name != kDictionaryNames[i] ||
            rows[i].type != "text" || rows[i].attribute != "$")
            return false;
    }
    return true;
}

void SetUpDictionary(RizerodStore& store)
{
    store.ClearDictionary();
    int key = 1;
    for (const char* name : kDictionaryNames)
        store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
}

void SetUpOperator()
{
    OperatorStore& operators = GetOperatorStore();
    if (!operators.Find("me@example.com").Get())
        operators.Add(new Operator("me@example.com"));
    const Operator* current = operators.GetCurrent();
    // Choosing the operator writes the settings file: only when an input chose another.
    if (!current || current != operators.Find("me@example.com").Get())
        operators.SetCurrent("me@example.com");
}

// Puts back what an input changed, and only that.
void ResetTouched()
{
    RizerodStore& store = GetRizerodStore();
    if (store.GetRizerodCount() > 0)
        store.Clear();
    if (!DictionaryIsPristine(store))
        SetUpDictionary(store);
    store.SetPendingNotifies(0);
    store.SetLoadState(RizerodStore::kLoadIdle);
    ProcManager& procs = ProcManager::GetInstance();
    procs.ClearPendingProps();
    SessionContext& session = GetSessionContext();
    session.loginInfo = LoginInfo();
    if (!session.skills.empty())
        session.skills.clear();
    if (!session.accountProperties.empty())
        session.accountProperties.clear();
    if (!session.xmlVersionWaiters.empty())
        session.xmlVersionWaiters.clear();
    session.status = kStatusOnline;
    session.signedIn = false;
    session.sessionReady = false;
    SetUpOperator();
    // The visitor, chat and support handlers keep their records in these.
    VisitorsManager& visitors = VisitorsManager::Instance();
    if (visitors.GetVisitorCount(true) > 0 || !visitors.GetOfflineIds().empty())
        visitors.Clear();
    SupportRuzaru& support = SupportRuzaru::Instance();
    if (support.GetCount() > 0)
        support.Clear();
    ChatInfoRegistry::Instance().Clear();
    ChatManager& chats = ChatManager::Instance();
    // A dropped link forgets the queued lines and the conference requests.
    if (chats.GetConferenceRequestCount() > 0 || !chats.GetQueuedChats().empty())
        chats.OnProtocolState(2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Settings, state and data of the run go to a folder of its own.
    fuzz::PrivateFolder();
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
    SetUpDictionary(GetRizerodStore());
    SetUpOperator();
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
    ResetTouched();
    return 0;
}
