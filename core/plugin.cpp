/*
 * Connects plug-in libraries with the program: it finds a library's entry points, gives it a table
 * of C functions for windows and settings, and carries commands to the plug-in's window. Load
 * hands over the table, reads the info and then calls the library's load, whose window becomes the
 * target of SendCommand; Unload takes that window away before it closes the library.
 * ProtocolPlugin's methods send named commands along this path, except AsyncUpdateImageList, which
 * posts to the host window. Entry points and window procedures run inside RunPluginCall, which
 * stops exceptions at the boundary.
 */
#include "core/plugin.h"

#include "core/cplugin.h"
#include "core/host_window.h"
#include "core/program_log.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace vexlo {

namespace {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// Raised by NewHostCommandRecord and lowered by FreeHostCommandRecord; a record released in
// another way stays in the count. The record AsyncUpdateImageList allocates itself is not counted
// here.
std::atomic<long> g_liveHostRecords{0};

// Calls into plug-in libraries' code that this thread is inside of. A library is not closed
// while one has not returned: the code that goes on when it returns is the library's.
thread_local int t_pluginCallsInProgress = 0;

// Marks one call for as long as the object lives, so the count also falls when an exception leaves
// the call. Calls can nest, and the count is 0 only when the outermost has returned. A copy would
// lower the count twice for one raise.
class PluginCallInProgress final
{
public:
    PluginCallInProgress() { ++t_pluginCallsInProgress; }
    ~PluginCallInProgress() { --t_pluginCallsInProgress; }
    PluginCallInProgress(const PluginCallInProgress&) = delete;
    PluginCallInProgress& operator=(const PluginCallInProgress&) = delete;
};

HWND ToHwnd(PluginWindow window)
{
    return static_cast<HWND>(window);
}

// The host's window functions in the C form a library can call.
intptr_t ApiSendMessage(PluginWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return platform::SendMessage(ToHwnd(window), message, wParam, lParam);
}

int ApiPostMessage(PluginWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return platform::PostMessage(ToHwnd(window), message, wParam, lParam) ? 1 : 0;
}

int ApiRegisterWindowClass(const char* className, PluginWndProc proc)
{
    if (!className || !proc)
        return 0;
    // The handler runs long after this call has returned, so it holds its own copy of the class
    // name for the log; the caller's string need not live on.
    return platform::RegisterWindowClass(
               className,
               [proc, name = std::string(className)](HWND hwnd, platform::UINT msg, WPARAM wParam,
                                                     LPARAM lParam) -> LRESULT {
                   const PluginCallInProgress call;
                   LRESULT result = 0;
                   // An exception out of the library's window would end the program in the
                   // message loop: the message counts as not handled.
                   RunPluginCall("window procedure", name,
                                 [&] { result = proc(hwnd, msg, wParam, lParam); });
                   return result;
               })
               ? 1
               : 0;
}

int ApiUnregisterWindowClass(const char* className)
{
    return className && platform::UnregisterWindowClass(className) ? 1 : 0;
}

PluginWindow ApiCreateWindow(const char* className)
{
    return className ? platform::CreateWindowOfClass(className) : nullptr;
}

int ApiDestroyWindow(PluginWindow window)
{
    return platform::DestroyWindow(ToHwnd(window)) ? 1 : 0;
}

intptr_t ApiDefWindowProc(PluginWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return platform::DefWindowProc(ToHwnd(window), message, wParam, lParam);
}

int ApiIsWindow(PluginWindow window)
{
    return platform::IsWindow(ToHwnd(window)) ? 1 : 0;
}

uintptr_t ApiSetTimer(PluginWindow window, uintptr_t id, uint32_t elapseMs)
{
    return platform::SetTimer(ToHwnd(window), id, elapseMs);
}

int ApiKillTimer(PluginWindow window, uintptr_t id)
{
    return platform::KillTimer(ToHwnd(window), id) ? 1 : 0;
}

// The settings store for plug-ins: key paths and names arrive as UTF-16.
std::string RegText(const char16_t* text)
{
    return text ? platform::Utf16ToUtf8(text) : std::string();
}

int ApiRegCreateKey(const char16_t* key)
{
    return key && platform::Registry::Instance().CreateKey(RegText(key)) ? 1 : 0;
}

uint32_t ApiRegValueType(const char16_t* key, const char16_t* name)
{
    if (!key || !name)
        return PLUGIN_REG_NONE;
    switch (platform::Registry::Instance().GetValueType(RegText(key), RegText(name))) {
    case platform::ValueType::Sz:
        return PLUGIN_REG_TEXT;
    case platform::ValueType::Dword:
        return PLUGIN_REG_NUMBER;
    case platform::ValueType::Binary:
        return PLUGIN_REG_BINARY;
    case platform::ValueType::None:
        break;
    }
    return PLUGIN_REG_NONE;
}

int ApiRegGetText(const char16_t* key, const char16_t* name, PluginText* value)
{
    // ApiRegValueType refuses a null key or name, so only value needs its own test. Asking for the
    // type first lets the library tell a missing value or one of another type (0, value untouched)
    // from a stored empty text (1).
    if (!value || ApiRegValueType(key, name) != PLUGIN_REG_TEXT)
        return 0;
    const std::string text = platform::Registry::Instance().GetString(RegText(key), RegText(name));
    return AssignPluginText(value, platform::Utf8ToUtf16(text)) ? 1 : 0;
}

int ApiRegGetNumber(const char16_t* key, const char16_t* name, uint32_t* value)
{
    if (!value || ApiRegValueType(key, name) != PLUGIN_REG_NUMBER)
        return 0;
    *value = platform::Registry::Instance().GetDword(RegText(key), RegText(name));
    return 1;
}

int ApiRegSetText(const char16_t* key, const char16_t* name, const char16_t* value)
{
    if (!key || !name)
        return 0;
    // A null value is no error: RegText turns it into an empty text, which is what gets stored.
    return platform::Registry::Instance().SetString(RegText(key), RegText(name), RegText(value))
               ? 1
               : 0;
}

int ApiRegSetNumber(const char16_t* key, const char16_t* name, uint32_t value)
{
    if (!key || !name)
        return 0;
    return platform::Registry::Instance().SetDword(RegText(key), RegText(name), value) ? 1 : 0;
}

int ApiRegValueNames(const char16_t* key, PluginTextList* names)
{
    if (!key || !names)
        return 0;
    // The old names go first, even when the key turns out not to exist. The list must come back
    // with a count of 0, because the loop below writes from names->count on.
    plugin_text_list_free(names);
    platform::Registry& registry = platform::Registry::Instance();
    const std::string path = RegText(key);
    if (!registry.KeyExists(path))
        return 0;
    const std::vector<std::string> found = registry.EnumValueNames(path);
    if (found.empty())
        return 1;
    names->texts = static_cast<char16_t**>(std::calloc(found.size(), sizeof(char16_t*)));
    if (!names->texts)
        return 0;
    for (const std::string& name : found) {
        char16_t* copy = DuplicatePluginText(platform::Utf8ToUtf16(name));
        if (!copy)
            break;
        // The count rises only after a copy succeeded, so it covers just the filled slots: three
        // names take it to 1, 2 and 3.
        names->texts[names->count++] = copy;
    }
    return 1;
}

// Filled by position, so the entries have to stand in the order of PluginHostApi's members; two
// functions of the same signature swapped here would still compile. The table lasts as long as the
// program, so its address stays good between calls.
const PluginHostApi kHostApi = {
    sizeof(PluginHostApi),
    ApiSendMessage,
    ApiPostMessage,
    ApiRegisterWindowClass,
    ApiUnregisterWindowClass,
    ApiCreateWindow,
    ApiDestroyWindow,
    ApiDefWindowProc,
    ApiIsWindow,
    ApiSetTimer,
    ApiKillTimer,
    ApiRegCreateKey,
    ApiRegValueType,
    ApiRegGetText,
    ApiRegGetNumber,
    ApiRegSetText,
    ApiRegSetNumber,
    ApiRegValueNames,
};

// Sends a protocol command; false, and nothing sent, without a window.
bool SendProtocolCommand(Plugin& plugin, const char16_t* name, std::uintptr_t value,
                         std::uintptr_t data)
{
    return plugin.SendCommand(name, value, data) == 0;
}

} // namespace

std::u16string_view PluginTextView(const char16_t* text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

std::string PluginTextToUtf8(const char16_t* text)
{
    return platform::Utf16ToUtf8(PluginTextView(text));
}

// Allocated with malloc, so the copy has to be released with free, not delete. The null at the end
// takes one extra unit: a text of 3 units uses 8 bytes. The view need not be terminated itself.
char16_t* DuplicatePluginText(std::u16string_view text)
{
    auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = u'\0';
    return copy;
}

// The copy is made before the old text is freed: when memory runs out the target keeps its old
// text, and text may even be a view of the target's own buffer.
bool AssignPluginText(PluginText* target, std::u16string_view text)
{
    if (!target)
        return false;
    char16_t* copy = DuplicatePluginText(text);
    if (!copy)
        return false;
    std::free(target->text);
    target->text = copy;
    return true;
}

// Answers true only when the call came back normally. Results come out through variables the
// callable captured, so callers set them to a fallback beforehand. The second handler catches what
// is not derived from std::exception.
bool RunPluginCall(const char* entry, const std::string& path, const std::function<void()>& call)
{
    try {
        call();
        return true;
    } catch (const std::exception& error) {
        LogColor(kLogRed, "Plugin %s failed in %s: %s", path.c_str(), entry, error.what());
    } catch (...) {
        LogColor(kLogRed, "Plugin %s failed in %s", path.c_str(), entry);
    }
    return false;
}

bool IsValidPluginInfo(const PluginInfo* info)
{
    // The order counts: size is compared before the text pointers are read, so a structure of
    // another size is turned down before its later members are used.
    return info && info->size == sizeof(PluginInfo) && info->name && info->description &&
           info->product && info->company && info->copyright;
}

// The name is copied, but a pointer in value or data is stored as it is and must stay valid until
// the command is handled. When either allocation fails the result is null, with nothing left
// allocated or counted.
PluginCommandRecord* NewHostCommandRecord(std::u16string_view name, std::uintptr_t value,
                                          std::uintptr_t data)
{
    auto* record = static_cast<PluginCommandRecord*>(std::malloc(sizeof(PluginCommandRecord)));
    if (!record)
        return nullptr;
    char16_t* copy = DuplicatePluginText(name);
    if (!copy) {
        std::free(record);
        return nullptr;
    }
    *record = PluginCommandRecord{sizeof(PluginCommandRecord), copy, value, data};
    ++g_liveHostRecords;
    return record;
}

void FreeHostCommandRecord(PluginCommandRecord* record)
{
    if (!record)
        return;
    std::free(const_cast<char16_t*>(record->name));
    std::free(record);
    --g_liveHostRecords;
}

long CountLiveHostCommandRecords()
{
    return g_liveHostRecords.load();
}

LRESULT SendHostCommand(HWND window, std::u16string_view name, std::uintptr_t value,
                        std::uintptr_t data)
{
    // A plug-in window of the program frees what reaches it; a record for one that is gone
    // would never reach it, so it is not sent at all.
    const bool freedByReceiver = IsProgramPluginWindow(window);
    if (!platform::IsWindow(window))
        return 0;
    PluginCommandRecord* record = NewHostCommandRecord(name, value, data);
    if (!record)
        return 0;
    // A receiver that frees the record has done so by the time this returns, so the record must
    // not be read below in that case. Who frees it is settled before the send, because the window
    // can go while it handles the command.
    const LRESULT result =
        platform::SendMessage(window, WM_PLUGIN_COMMAND, reinterpret_cast<WPARAM>(kHostSenderName),
                              reinterpret_cast<LPARAM>(record));
    if (!freedByReceiver)
        FreeHostCommandRecord(record);
    return result;
}

const PluginHostApi* GetPluginHostApi()
{
    return &kHostApi;
}

// --- Plugin ----------------------------------------------------------------------------------

bool Plugin::Load(int id, platform::HMODULE module, const std::string& path, bool enabled)
{
    m_id = id;
    m_module = module;
    m_path = path;
    m_load =
        reinterpret_cast<PluginLoadFunction>(platform::GetProcAddress(module, PLUGIN_EXPORT_LOAD));
    m_unload = reinterpret_cast<PluginUnloadFunction>(
        platform::GetProcAddress(module, PLUGIN_EXPORT_UNLOAD));
    m_pluginInfo =
        reinterpret_cast<PluginInfoFunction>(platform::GetProcAddress(module, PLUGIN_EXPORT_INFO));
    if (!m_load || !m_unload || !m_pluginInfo)
        return false;
    // This export is optional, the three above are not. The table is handed over before the info
    // and load calls, so the library has it by then; if it throws here, the load fails.
    if (auto setHost = reinterpret_cast<PluginSetHostFunction>(
            platform::GetProcAddress(module, PLUGIN_EXPORT_SET_HOST))) {
        if (!RunPluginCall(PLUGIN_EXPORT_SET_HOST, path, [&] { setHost(GetPluginHostApi()); }))
            return false;
    }
    const PluginInfo* info = nullptr;
    if (!RunPluginCall(PLUGIN_EXPORT_INFO, path,
                       [&] { info = m_pluginInfo(kPluginHostVersion); }) ||
        !IsValidPluginInfo(info))
        return false;
    m_info = info;
    // A disabled plug-in counts as loaded: its info is kept, so name and description can be read,
    // but its load function is not called and there is no window, so SendCommand answers 1.
    if (!enabled) {
        LogColor(kLogRed, "Plugin %s not loaded, disabled by addon manager.", path.c_str());
        return true;
    }
    PluginWindow window = nullptr;
    {
        const PluginCallInProgress call;
        if (!RunPluginCall(PLUGIN_EXPORT_LOAD, path,
                           [&] { window = m_load(module, GetMainWindow()); }))
            window = nullptr;
    }
    if (!window)
        return false;
    m_window = ToHwnd(window);
    return true;
}

// Answers 0 when the window's reply was exactly 1, and 1 for anything else: no window, no name, no
// memory for the record, or another reply.
int Plugin::SendCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data)
{
    const HWND window = m_window.load();
    if (!window || !name)
        return 1;
    return SendHostCommand(window, name, value, data) == 1 ? 0 : 1;
}

void Plugin::Unload()
{
    // Read before the info pointer is dropped and the library closed, since the text belongs to
    // the library; both log lines below use this UTF-8 copy.
    const std::string name = PluginTextToUtf8(GetInfo() ? GetInfo()->name : nullptr);
    const HWND window = m_window.load();
    // Cleared before the library's unload runs, so a command sent meanwhile gets 1 back instead of
    // reaching a plug-in that is shutting down. The local copy is kept to destroy the window
    // below.
    m_window = nullptr;
    m_info = nullptr;
    // A library that throws on its way out is closed all the same, and the plug-ins after it
    // in the list are still unloaded.
    if (m_unload)
        RunPluginCall(PLUGIN_EXPORT_UNLOAD, m_path, [this] { m_unload(); });
    if (m_module) {
        // An exit that came while a plug-in's call waited in a loop (a sound played to its
        // end, a loop of the plug-in's own) returns into that plug-in's code: the libraries
        // stay mapped until the process ends.
        if (t_pluginCallsInProgress == 0) {
            // A window the library left behind runs its code at its next message or timer:
            // it goes before the code does. The host's own window, which a library may hand
            // back as its answer to load, is the program's and stays.
            if (window && window != GetMainWindow() && platform::IsWindow(window))
                platform::DestroyWindow(window);
            platform::FreeLibrary(m_module);
        } else
            Log("Plugin %s stays loaded: a call into a plug-in has not returned.", name.c_str());
        // Dropped even when the library stays mapped, so a second Unload neither calls m_unload
        // again nor closes the module twice.
        m_module = nullptr;
        // The library is gone: its entry points with it.
        m_load = nullptr;
        m_unload = nullptr;
        m_pluginInfo = nullptr;
    }
    Log("Plugin %s unloaded.", name.c_str());
}

const char16_t* Plugin::GetDescription() const
{
    const PluginInfo* info = GetInfo();
    return info ? info->description : nullptr;
}

// Gives a separate copy, which outlasts Unload, while GetDescription hands out the info's own
// pointer, good only as long as the info is. Without info the name is empty and the description
// null.
std::u16string Plugin::GetName() const
{
    const PluginInfo* info = GetInfo();
    return std::u16string(PluginTextView(info ? info->name : nullptr));
}

// --- AbstractPlugin --------------------------------------------------------------------------

AbstractPlugin::AbstractPlugin(std::u16string name, std::u16string copyright,
                               std::u16string description, std::u16string versionText)
    : m_name(std::move(name)), m_copyright(std::move(copyright)),
      m_description(std::move(description)), m_versionText(std::move(versionText))
{
}

bool AbstractPlugin::Load(int id, platform::HMODULE, const std::string&, bool)
{
    m_id = id;
    // The pointers lead into this object's own strings, so those must not change while the info is
    // in use. No library is involved: module, path and the enabled flag are ignored.
    m_ownInfo = PluginInfo{
        sizeof(PluginInfo),    m_name.c_str(),      m_name.c_str(), 0,
        m_description.c_str(), m_copyright.c_str(), nullptr,        PLUGIN_KIND_ANNOUNCED};
    m_info = &m_ownInfo;
    return true;
}

// --- ProtocolPlugin --------------------------------------------------------------------------

bool ProtocolPlugin::Connect(const ConnectParams* params, bool flag)
{
    return SendProtocolCommand(*this, u"Connect", flag ? 1 : 0,
                               reinterpret_cast<std::uintptr_t>(params));
}

bool ProtocolPlugin::Disconnect()
{
    return SendProtocolCommand(*this, u"Disconnect", 0, 0);
}

void ProtocolPlugin::SetStatus(int status, const char16_t* text)
{
    SendCommand(u"SetStatus", static_cast<std::uintptr_t>(status),
                reinterpret_cast<std::uintptr_t>(text));
}

bool ProtocolPlugin::SendMessage(const char16_t* recipient, const char16_t* text)
{
    if (!PluginTextView(recipient).empty() && !PluginTextView(text).empty() &&
        SendCommand(u"SendMessage", reinterpret_cast<std::uintptr_t>(recipient),
                    reinterpret_cast<std::uintptr_t>(text)) == 0)
        return true;
    Log("Failed to send message (%s:%s)", PluginTextToUtf8(recipient).c_str(),
        PluginTextToUtf8(text).c_str());
    return false;
}

void ProtocolPlugin::AddNotify(const char16_t* address)
{
    SendCommand(u"AddNotify", reinterpret_cast<std::uintptr_t>(address), 0);
}

void ProtocolPlugin::RemoveNotify(const char16_t* address)
{
    SendCommand(u"RemoveNotify", reinterpret_cast<std::uintptr_t>(address), 0);
}

void ProtocolPlugin::SetNotifyList(const void* list)
{
    SendCommand(u"SetNotifyList", 0, reinterpret_cast<std::uintptr_t>(list));
}

bool ProtocolPlugin::ImportRizerodList()
{
    return SendProtocolCommand(*this, u"ImportRizerodList", 0, 0);
}

int ProtocolPlugin::GetIconIndex(int status)
{
    // The plug-in writes the index through this address, which works because the command is sent,
    // not posted, and is handled before SendCommand returns. Without a window or an answer it
    // stays 0.
    std::int32_t index = 0;
    SendCommand(u"GetIconIndex", static_cast<std::uintptr_t>(status),
                reinterpret_cast<std::uintptr_t>(&index));
    return index;
}

bool ProtocolPlugin::SearchRizerods(const void* query, bool flag)
{
    // Here the pointer is the value and the flag the data, the other way round from Connect.
    return SendProtocolCommand(*this, u"SearchRizerods", reinterpret_cast<std::uintptr_t>(query),
                               flag ? 1 : 0);
}

void ProtocolPlugin::AsyncUpdateImageList(std::uintptr_t bitmap)
{
    const PluginInfo* info = GetInfo();
    const HWND host = GetHostWindow();
    if (!info || !host)
        return;
    // Everything posted lives on the C heap: the host frees the registration (the service's
    // contract), the record, its name and the sender's name with free().
    auto* registration =
        static_cast<ProtocolRegistration*>(std::malloc(sizeof(ProtocolRegistration)));
    auto* record = static_cast<PluginCommandRecord*>(std::malloc(sizeof(PluginCommandRecord)));
    char16_t* service = DuplicatePluginText(u"AsyncUpdateProtocolPluginImageList");
    char16_t* sender = DuplicatePluginText(PluginTextView(info->name));
    // One test for all four allocations: when one failed, the frees at the end release the others,
    // as free accepts null.
    if (registration && record && service && sender) {
        *registration = ProtocolRegistration{sizeof(ProtocolRegistration), info->name, bitmap,
                                             u"ProtocolHandler", 0};
        *record = PluginCommandRecord{sizeof(PluginCommandRecord), service, 0,
                                      reinterpret_cast<std::uintptr_t>(registration)};
        // A host window that goes before it runs the command frees what the service would.
        auto dropped = [registration, record, service, sender] {
            std::free(registration);
            std::free(record);
            std::free(service);
            std::free(sender);
        };
        // A successful post passes the four blocks on, so the function returns at once and must
        // not free them; a refused one falls through to the frees below.
        if (platform::PostMessage(host, WM_PLUGIN_ASYNC_COMMAND, reinterpret_cast<WPARAM>(sender),
                                  reinterpret_cast<LPARAM>(record), dropped))
            return;
    }
    std::free(registration);
    std::free(record);
    std::free(service);
    std::free(sender);
}

} // namespace vexlo
