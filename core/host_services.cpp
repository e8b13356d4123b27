#include "core/host_services.h"

#include "core/host_window.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_host.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/session_services.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

namespace vexlo {

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// String ids of the texts these services show.
constexpr std::uint32_t kInformationWindowHeadingId = 4;
constexpr std::uint32_t kExternalCloseQuestionId = 34106;

// --- the general services ------------------------------------------------------------------

LRESULT AddBarPane(WPARAM, LPARAM, LPARAM)
{
    return 1;
}

LRESULT CreateInfoBar(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<InfoBarRecord>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    auto handler = std::make_unique<InfoBarHandler>(
        record->popupKind, record->popupValue, std::u16string(PluginTextView(record->plugin)),
        std::u16string(PluginTextView(record->command)));
    // Without a popup window the notice still reaches the log, and the plug-in learns that
    // nothing was shown.
    return ShowInfoPopup(std::move(handler), PluginTextToUtf8(record->text),
                         PluginTextToUtf8(record->caption))
               ? 0
               : 1;
}

LRESULT ShowPluginMessageBox(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<MessageBoxRecord>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    std::string heading = PluginTextToUtf8(record->heading);
    if (heading.empty())
        heading = LoadResString(kInformationWindowHeadingId);
    const int pressed = ShowTaskMessageBox(nullptr, static_cast<int>(record->buttons),
                                           PluginTextToUtf8(record->text), heading, false);
    if (record->result)
        *record->result = pressed;
    return 0;
}

LRESULT MakeUuidString(WPARAM value, LPARAM data, LPARAM)
{
    auto* text = reinterpret_cast<PluginText*>(data);
    if (!text)
        return 1;
    Uuid uuid{};
    const std::string digits = CreateUuidString(&uuid);
    if (value)
        std::memcpy(reinterpret_cast<void*>(value), uuid.data(), uuid.size());
    return AssignPluginText(text, platform::Utf8ToUtf16(digits)) ? 0 : 1;
}

LRESULT PluginLog(WPARAM, LPARAM data, LPARAM extra)
{
    const auto* text = reinterpret_cast<const char16_t*>(data);
    if (!text)
        return 1;
    // The text goes in as an argument: a "%" in it is printed, never read as a format.
    Log("%s:%s", PluginTextToUtf8(ServiceSender(extra)).c_str(), PluginTextToUtf8(text).c_str());
    return 0;
}

LRESULT CloseProgram(WPARAM, LPARAM, LPARAM)
{
    if (ShowMessageBoxById(kExternalCloseQuestionId, MB_YESNO, nullptr, kInformationHeadingId,
                           false) == IDYES)
        platform::PostMessage(GetMainWindow(), platform::WM_COMMAND, kExitCommandId, 0);
    return 0;
}

// --- menu items, buttons, status-bar items and panels ---------------------------------------

LRESULT CreateToolbar(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<ZTTOOLBAR>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    return 0;
}

// Panels and web panels keep their records' shape, but nothing shows them.
template <typename Record> LRESULT RefusePanel(WPARAM, LPARAM data, LPARAM extra)
{
    if (auto* record = ServiceRecord<Record>(data))
        record->plugin = ServiceSender(extra);
    return 1;
}

LRESULT GetPanelUrl(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<PanelUrlRecord>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    if (record->url)
        AssignPluginText(record->url, u"");
    record->flag = 0;
    return 0;
}

LRESULT AddRizerodsMenuItem(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<ZTMENUITEM>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    return GetPluginHost().StoreMenuItem(record) ? 0 : 1;
}

// The participant-menu item keeps the plug-in name the caller wrote into it.
LRESULT AddChatBarItem(WPARAM, LPARAM data, LPARAM)
{
    auto* record = ServiceRecord<ZTTOOLBARITEM>(data);
    if (!record)
        return 1;
    return GetPluginHost().StoreBarItem(record) ? 0 : 1;
}

LRESULT AddToolbarItem(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<ZTTOOLBARITEM>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    return GetPluginHost().StoreToolbarItem(record) ? 0 : 1;
}

LRESULT AddStatusBarItem(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<ZTSTATUSBARITEM>(data);
    if (!record)
        return 1;
    record->protocol = ServiceSender(extra);
    return GetPluginHost().StoreStatusItem(record) ? 0 : 1;
}

LRESULT UpdateStatusBarItem(WPARAM value, LPARAM data, LPARAM extra)
{
    if (AddStatusBarItem(value, data, extra) != 0)
        return 1;
    if (PluginItemsFrame* frame = GetPluginHost().GetItemsFrame())
        frame->RefreshPluginItems();
    return 0;
}

LRESULT RemoveStatusBarItem(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<ZTSTATUSBARITEM>(data);
    if (!record)
        return 1;
    record->protocol = ServiceSender(extra);
    return GetPluginHost().RemoveStatusItem(record) ? 0 : 1;
}

// --- settings and preferences of plug-ins ------------------------------------------------------

LRESULT SetProperty(WPARAM value, LPARAM data, LPARAM)
{
    auto* record = ServiceRecord<PluginSettingRecord>(data);
    if (!record)
        return 1;
    return GetPluginManager().SetPluginSetting(reinterpret_cast<const char16_t*>(value), record)
               ? 0
               : 1;
}

LRESULT GetProperty(WPARAM value, LPARAM data, LPARAM)
{
    auto* record = ServiceRecord<PluginSettingRecord>(data);
    if (!record)
        return 1;
    return GetPluginManager().GetPluginSetting(reinterpret_cast<const char16_t*>(value), record)
               ? 0
               : 1;
}

LRESULT AddPreferencesControl(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<ZTPREFERENCESITEM>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    return GetPluginManager().StorePreferencesItem(record) ? 0 : 1;
}

LRESULT AddPreferencesPage(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<ZTPREFERENCESPAGE>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    return GetPluginManager().StorePreferencesPage(record) ? 0 : 1;
}

LRESULT SetPreferenceValue(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<PreferencesPair>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    return GetPluginManager().SetPreferenceValue(record) ? 0 : 1;
}

LRESULT GetPreferenceValue(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<PreferencesPair>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    return GetPluginManager().GetPreferenceValue(record) ? 0 : 1;
}

LRESULT RemovePreferenceValue(WPARAM, LPARAM data, LPARAM extra)
{
    auto* record = ServiceRecord<PreferencesPair>(data);
    if (!record)
        return 1;
    record->plugin = ServiceSender(extra);
    return GetPluginManager().RemovePreferenceValue(record) ? 0 : 1;
}

LRESULT ShowPluginPreferencesPage(WPARAM, LPARAM data, LPARAM extra)
{
    if (!ServiceSender(extra))
        return 1;
    GetPluginManager().ShowPluginPreferencesPage(ServiceSender(extra),
                                                 static_cast<std::uint32_t>(data));
    return 0;
}

// The settings map of the session's settings object. "LanguageString" (the current
// language's text) is the language manager's to answer: it installs its own body.
LRESULT GetSettingsProperty(WPARAM value, LPARAM data, LPARAM)
{
    const auto* name = reinterpret_cast<const char16_t*>(value);
    auto* text = reinterpret_cast<PluginText*>(data);
    if (!name || !text)
        return 0;
    AssignPluginText(text, u"");
    std::string setting;
    if (!GetSettings().Lookup(PluginTextToUtf8(name), &setting))
        return 0;
    AssignPluginText(text, platform::Utf8ToUtf16(setting));
    return 1;
}

LRESULT GetStatus(WPARAM, LPARAM data, LPARAM)
{
    auto* status = reinterpret_cast<std::int32_t*>(data);
    if (!status)
        return 1;
    *status = GetSessionServices().GetStatus();
    return 0;
}

LRESULT GetPreviousStatus(WPARAM, LPARAM data, LPARAM)
{
    auto* status = reinterpret_cast<std::int32_t*>(data);
    if (!status)
        return 1;
    *status = GetSessionServices().GetPreviousStatus();
    return 0;
}

// --- the table --------------------------------------------------------------------------------

struct ServiceRow
{
    const char16_t* name;
    ServiceFunction builtIn;     // empty: the body belongs to a part that installs it
    LRESULT refusal;             // what the service answers while it has no body
    std::size_t ownedRecordSize; // a posted record of this size is freed even then
};

const std::vector<ServiceRow>& Rows()
{
    static const std::vector<ServiceRow> rows = {
        {u"Detag", {}, 1, 0}, // text variables (administration)
        {u"CreateToolbar", CreateToolbar, 1, 0},
        {u"AddChatBarItem", AddChatBarItem, 1, 0},
        {u"AddToolbarItem", AddToolbarItem, 1, 0},
        {u"AddPanel", RefusePanel<ZTPANEL>, 1, 0},
        {u"AddRizerodsMenuItem", AddRizerodsMenuItem, 1, 0},
        {u"AddStatusBarItem", AddStatusBarItem, 1, 0},
        {u"UpdateStatusBarItem", UpdateStatusBarItem, 1, 0},
        {u"RemoveStatusBarItem", RemoveStatusBarItem, 1, 0},
        {u"AddBarPane", AddBarPane, 1, 0},
        {u"CreateInfoBar", CreateInfoBar, 1, 0},
        {u"MessageBox", ShowPluginMessageBox, 1, 0},
        {u"MakeUuidString", MakeUuidString, 1, 0},
        {u"PluginLog", PluginLog, 1, 0},
        {u"AddProtocolPlugin", {}, 1, 0},             // protocol services
        {u"UpdateProtocolPluginImageList", {}, 1, 0}, // protocol services
        {u"SetStatus", {}, 1, 0},                     // session operations (server link)
        {u"GetStatus", GetStatus, 1, 0},
        {u"GetPreviousStatus", GetPreviousStatus, 1, 0},
        {u"SetProperty", SetProperty, 1, 0},
        {u"GetProperty", GetProperty, 1, 0},
        {u"SetRegProperty", SetProperty, 1, 0},
        {u"GetRegProperty", GetProperty, 1, 0},
        {u"AddPreferencesControl", AddPreferencesControl, 1, 0},
        {u"AddPreferencesPage", AddPreferencesPage, 1, 0},
        {u"SetPreferenceValue", SetPreferenceValue, 1, 0},
        {u"GetPreferenceValue", GetPreferenceValue, 1, 0},
        {u"RemovePreferenceValue", RemovePreferenceValue, 1, 0},
        {u"GetSessionProperty", {}, 1, 0}, // session operations (server link)
        {u"GetSettingsProperty", GetSettingsProperty, 0, 0},
        {u"ShowPreferencesPage", {}, 1, 0}, // preferences window
        {u"ShowPluginPreferencesPage", ShowPluginPreferencesPage, 1, 0},
        {u"ShowImportDialog", {}, 1, 0},    // contact services
        {u"SetProtocolStatus", {}, 1, 0},   // protocol services
        {u"SetBuddyStatus", {}, 1, 0},      // contact services
        {u"SetMultiBuddyStatus", {}, 1, 0}, // contact services
        {u"AddBuddyInfo", {}, 1, 0},        // contact services
        {u"NewMessage", {}, 1, 0},          // chat services
        {u"HasBuddy", {}, 1, 0},            // contact services
        {u"HasVisitor", {}, 1, 0},          // contact services
        {u"GetBuddyProperty", {}, 1, 0},    // contact services
        {u"GetBuddyDispname", {}, 1, 0},    // contact services
        {u"GetBuddyList", {}, 1, 0},        // contact services
        {u"GetRizerodID", {}, 1, 0},        // contact services
        {u"GetVisitorParam", {}, 1, 0},     // contact services
        {u"GetProtocolAccount", {}, 0, 0},  // instant-messaging accounts (preferences)
        {u"GetChatProtocol", {}, 1, 0},     // chat services
        {u"GetChatGroup", {}, 1, 0},        // chat services
        {u"AddPhone", {}, 1, 0},            // telephony
        {u"SetCallbackStatus", {}, 1, 0},   // telephony
        {u"PlayEventSound", {}, 1, 0},      // sounds (shell)
        {u"SendCommand", {}, 1, 0},         // chat services
        {u"SendMessage", {}, 1, 0},         // chat services
        {u"AddWebPanel", RefusePanel<ZTWEBPANEL>, 1, 0},
        {u"NavigatePanel", RefusePanel<ZTWEBPANEL>, 1, 0},
        {u"GetPanelUrl", GetPanelUrl, 1, 0},
        {u"AsyncSetProtocolStatus", {}, 1, sizeof(ProtocolStatusRecord)}, // protocol services
        // protocol services
        {u"AsyncUpdateProtocolPluginImageList", {}, 1, sizeof(ProtocolRegistration)},
        {u"System/Close", CloseProgram, 1, 0},
        {u"System/HandleMessage", {}, 1, 0}, // registered by the server link itself
        {u"System/FileDownloded", {}, 1, 0}, // file transfers (server link)
        {u"System/FileUploaded", {}, 1, 0},  // file transfers (server link)
    };
    return rows;
}

constexpr std::u16string_view kServerMessageService = u"System/HandleMessage";

// Bodies installed by the parts that own them, by row; guarded by g_bodiesLock.
std::mutex g_bodiesLock;
std::vector<ServiceFunction> g_bodies(kHostServiceCount);
std::set<std::size_t> g_reportedMissing; // guarded by g_bodiesLock

// Frees a posted record that the row's service owns.
bool FreeOwnedRecord(const ServiceRow& service, LPARAM data)
{
    if (!service.ownedRecordSize || !data ||
        *reinterpret_cast<const std::uint32_t*>(data) != service.ownedRecordSize)
        return false;
    std::free(reinterpret_cast<void*>(data));
    return true;
}

LRESULT AnswerWithoutBody(std::size_t row, LPARAM data)
{
    const ServiceRow& service = Rows()[row];
    bool report;
    {
        std::lock_guard lock(g_bodiesLock);
        report = g_reportedMissing.insert(row).second;
    }
    if (report)
        Log("Host service %s is not available", PluginTextToUtf8(service.name).c_str());
    FreeOwnedRecord(service, data);
    return service.refusal;
}

LRESULT RunRow(std::size_t row, WPARAM value, LPARAM data, LPARAM extra)
{
    ServiceFunction body;
    {
        std::lock_guard lock(g_bodiesLock);
        body = g_bodies[row];
    }
    if (!body)
        body = Rows()[row].builtIn;
    return body ? body(value, data, extra) : AnswerWithoutBody(row, data);
}

} // namespace

void RegisterHostServices()
{
    ServiceRegistryInit();
    {
        std::lock_guard lock(g_bodiesLock);
        g_reportedMissing.clear();
    }
    const auto& rows = Rows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].name == kServerMessageService) {
            GetSessionServices().RegisterMessageService();
            continue;
        }
        RegisterService(rows[row].name, [row](WPARAM value, LPARAM data, LPARAM extra) {
            return RunRow(row, value, data, extra);
        });
    }
    for (const char16_t* event :
         {u"OnEvent", u"OnCommand", u"LanguageChanged", u"PreferencesChanged"})
        CreateHostEvent(event);
}

bool FreeUnrunHostServiceRecord(std::u16string_view name, LPARAM data)
{
    for (const ServiceRow& row : Rows()) {
        if (row.name == name)
            return FreeOwnedRecord(row, data);
    }
    return false;
}

std::vector<std::u16string> GetHostServiceNames()
{
    std::vector<std::u16string> names;
    for (const ServiceRow& row : Rows())
        names.emplace_back(row.name);
    return names;
}

bool SetHostServiceBody(std::u16string_view name, ServiceFunction body)
{
    if (name == kServerMessageService)
        return false;
    const auto& rows = Rows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].name == name) {
            std::lock_guard lock(g_bodiesLock);
            g_bodies[row] = std::move(body);
            return true;
        }
    }
    return false;
}

InfoBarHandler::InfoBarHandler(std::uint32_t popupKind, std::uint32_t popupValue,
                               std::u16string plugin, std::u16string command)
    : m_popupKind(popupKind), m_popupValue(popupValue), m_plugin(std::move(plugin)),
      m_command(std::move(command))
{
    SetButtonSet(static_cast<int>(popupKind));
    if (popupValue)
        SetIcon(static_cast<int>(popupValue));
}

void InfoBarHandler::OnButton(int button)
{
    if (m_plugin.empty() || m_command.empty())
        return;
    SendPluginCommand(m_plugin, m_command.c_str(), 0, static_cast<std::uintptr_t>(button));
}

} // namespace vexlo
