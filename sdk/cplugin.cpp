/*
 * Connects the C entry points the host looks up by name to the library's single CPlugin object,
 * and carries calls both ways. The object registers itself on construction; the host then passes
 * its function table, asks for the info and loads, and the exports forward each step to static
 * methods that reach the object through g_plugin. Host messages come in through WindowProcedure
 * and become virtual calls; calls to the host leave as sent or posted messages. Both directions
 * check the unloading flag, which a load clears and an unload sets first.
 */
#include "sdk/cplugin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

// C linkage keeps the names unmangled, and default visibility keeps them exported even when the
// library is built with hidden symbols, so a lookup by name finds them.
#define VEXLO_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace vexlo::sdk {

namespace {

// Constant-initialised, so it is already null before any constructor runs and a global plug-in
// object in another source file can set it during start-up.
CPlugin* g_plugin = nullptr;              // the library's one plug-in object
const PluginHostApi* g_hostApi = nullptr; // set by plugin_set_host

// Building a string_view from a null pointer is undefined, so null becomes an empty view here.
std::u16string_view View(const char16_t* text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

// UTF-16 to UTF-8 for class names; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair, the ++i consuming its second half: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600, which the last branch below writes as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Uses malloc() because the host releases these copies with free(). The extra unit holds the
// terminator: "abc" takes 4 units, 8 bytes. Null when memory runs out, which CallHostAsync tests.
char16_t* Duplicate(std::u16string_view text)
{
    auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (copy) {
        std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
        copy[text.size()] = u'\0';
    }
    return copy;
}

} // namespace

CPlugin::CPlugin()
{
    g_plugin = this;
}

CPlugin::~CPlugin()
{
    // Another object may have registered since; its registration must survive this one's end.
    if (g_plugin == this)
        g_plugin = nullptr;
}

void CPlugin::OnHostApi(const PluginHostApi*) {}

// The default 0 counts as handled, so WindowProcedure answers 1 to the host for a plug-in that
// does not override this.
int CPlugin::OnCommand(const char16_t*, std::uintptr_t, std::uintptr_t)
{
    return 0;
}

int CPlugin::OnCopyData(const void*)
{
    return 0;
}

// A derived class has to override this: with null, ExportLoad fails and both host calls return 1.
const PluginInfo* CPlugin::GetPluginInfo()
{
    return nullptr;
}

int CPlugin::OnLoad()
{
    return 0;
}

int CPlugin::OnUnload()
{
    return 0;
}

int CPlugin::CallHost(const char16_t* service, std::uintptr_t value, std::uintptr_t data)
{
    // One read into a local, so the handle tested is the handle used even if an unload clears the
    // member meanwhile.
    const PluginWindow host = m_hostWindow.load();
    if (m_unloading || !g_hostApi || !host || !m_window.load() || !service)
        return 1;
    const PluginInfo* info = GetPluginInfo();
    if (!info)
        return 1;
    PluginCommandRecord record{sizeof(PluginCommandRecord), service, value, data};
    // The answer is narrowed to int, so 0x80000000 for an unknown service reaches the caller as
    // the negative number -2147483648.
    const std::intptr_t answer = g_hostApi->send_message(
        host, WM_PLUGIN_COMMAND, reinterpret_cast<std::uintptr_t>(info->name),
        reinterpret_cast<std::intptr_t>(&record));
    // The host answers what the service answered (0 when done, as a rule).
    return static_cast<int>(answer);
}

int CPlugin::CallHostAsync(const char16_t* service, std::uintptr_t value, std::uintptr_t data)
{
    const PluginWindow host = m_hostWindow.load();
    if (m_unloading || !g_hostApi || !host || !m_window.load() || !service)
        return 1;
    const PluginInfo* info = GetPluginInfo();
    if (!info)
        return 1;
    // All three allocations are tried before any is tested; free() accepts null, so one clean-up
    // path serves every partial failure.
    auto* record = static_cast<PluginCommandRecord*>(std::malloc(sizeof(PluginCommandRecord)));
    char16_t* name = Duplicate(View(service));
    char16_t* sender = Duplicate(View(info->name));
    if (record && name && sender) {
        *record = PluginCommandRecord{sizeof(PluginCommandRecord), name, value, data};
        // A successful post hands the three blocks to the host, hence the return ahead of the
        // free() calls. After a failed post they still belong to this call.
        if (g_hostApi->post_message(host, WM_PLUGIN_ASYNC_COMMAND,
                                    reinterpret_cast<std::uintptr_t>(sender),
                                    reinterpret_cast<std::intptr_t>(record)))
            return 0;
    }
    std::free(record);
    std::free(name);
    std::free(sender);
    return 1;
}

// When this returns 1 nothing was posted and the status record has not been freed, so it still
// belongs to the caller.
int CPlugin::AsyncSetProtocolStatus(ProtocolStatusRecord* status)
{
    return CallHostAsync(u"AsyncSetProtocolStatus", 0, reinterpret_cast<std::uintptr_t>(status));
}

int CPlugin::CreatePluginWindow(const char16_t* name)
{
    if (!g_hostApi || !name)
        return 1;
    std::string className = ToUtf8(name);
    if (!g_hostApi->register_window_class(className.c_str(), WindowProcedure)) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "@%p", static_cast<void*>(this));
        className += suffix;
        if (!g_hostApi->register_window_class(className.c_str(), WindowProcedure))
            return 1;
    }
    const PluginWindow window = g_hostApi->create_window(className.c_str());
    if (!window) {
        // Undoes the registration, since the class name is not yet in m_className and
        // DestroyPluginWindow could not find it later.
        g_hostApi->unregister_window_class(className.c_str());
        return 1;
    }
    m_className = className;
    m_window = window;
    return 0;
}

int CPlugin::DestroyPluginWindow()
{
    // Taking the handle out in one atomic step lets a single caller do the destruction; a second
    // call gets null and returns 1. New host calls are refused from here on too.
    const PluginWindow window = m_window.exchange(nullptr);
    if (!window)
        return 1;
    if (g_hostApi) {
        g_hostApi->destroy_window(window);
        g_hostApi->unregister_window_class(m_className.c_str());
    }
    m_className.clear();
    return 0;
}

CPlugin* CPlugin::Instance()
{
    return g_plugin;
}

const PluginHostApi* CPlugin::HostApi()
{
    return g_hostApi;
}

const PluginInfo* CPlugin::ExportPluginInfo(std::uint32_t hostVersion)
{
    if (!g_plugin)
        return nullptr;
    // Stored first so that an override of GetPluginInfo can already read GetHostVersion.
    g_plugin->m_hostVersion = hostVersion;
    return g_plugin->GetPluginInfo();
}

// Module, host window and plug-in window are all in place before OnLoad runs, so OnLoad can
// already call the host. Null tells the host that no window was created.
PluginWindow CPlugin::ExportLoad(PluginModule module, PluginWindow mainWindow)
{
    CPlugin* plugin = g_plugin;
    if (!plugin)
        return nullptr;
    // A library the loader kept in memory since an earlier unload starts a new life.
    plugin->m_unloading = false;
    plugin->m_module = module;
    plugin->m_hostWindow = mainWindow;
    const PluginInfo* info = plugin->GetPluginInfo();
    if (!info || plugin->CreatePluginWindow(info->name) != 0)
        return nullptr;
    plugin->OnLoad();
    return plugin->m_window.load();
}

int CPlugin::ExportUnload()
{
    CPlugin* plugin = g_plugin;
    if (!plugin)
        return 0;
    // Set before the window goes, so a command arriving during the destruction is answered with 0
    // instead of reaching the plug-in.
    plugin->m_unloading = true;
    plugin->m_hostWindow = nullptr;
    plugin->DestroyPluginWindow();
    return plugin->OnUnload();
}

void CPlugin::ExportSetHost(const PluginHostApi* api)
{
    // A table older than this library's view of it is not used.
    g_hostApi = api && api->size >= sizeof(PluginHostApi) ? api : nullptr;
    // Runs after g_hostApi is set, so the override sees the same table through HostApi().
    if (g_plugin)
        g_plugin->OnHostApi(g_hostApi);
}

// Static, as the host takes a plain function pointer; the object is therefore found through
// g_plugin, not through the window.
std::intptr_t CPlugin::WindowProcedure(PluginWindow window, std::uint32_t message,
                                       std::uintptr_t wParam, std::intptr_t lParam)
{
    CPlugin* plugin = g_plugin;
    // Exceptions stay in the library: a throwing handler answers "not handled".
    try {
        switch (message) {
        case WM_PLUGIN_COMMAND: {
            const auto* record = reinterpret_cast<const PluginCommandRecord*>(lParam);
            if (!plugin || plugin->m_unloading || !wParam || !record)
                return 0;
            // Inverts the convention: OnCommand reports handled as 0, while the message's answer
            // for handled is 1.
            return plugin->OnCommand(record->name, record->value, record->data) == 0 ? 1 : 0;
        }
        case PLUGIN_WM_COPYDATA: {
            const auto* copy = reinterpret_cast<const PluginCopyData*>(lParam);
            // wParam carries the sending window here, so data from a window other than the host's
            // is dropped.
            if (!plugin || plugin->m_unloading || !copy ||
                reinterpret_cast<PluginWindow>(wParam) != plugin->m_hostWindow.load())
                return 0;
            return plugin->OnCopyData(copy->lpData) == 0 ? 1 : 0;
        }
        default:
            break;
        }
    } catch (...) {
        return 0;
    }
    return g_hostApi ? g_hostApi->def_window_proc(window, message, wParam, lParam) : 0;
}

} // namespace vexlo::sdk

// Like load and unload below, catches everything, because an exception must not cross the C
// boundary into the host; null reads as a refusal.
VEXLO_PLUGIN_EXPORT const PluginInfo* plugin_info(uint32_t hostVersion)
{
    try {
        return vexlo::sdk::CPlugin::ExportPluginInfo(hostVersion);
    } catch (...) {
        return nullptr;
    }
}

VEXLO_PLUGIN_EXPORT PluginWindow load(PluginModule module, PluginWindow mainWindow)
{
    try {
        return vexlo::sdk::CPlugin::ExportLoad(module, mainWindow);
    } catch (...) {
        return nullptr;
    }
}

// Answers 0 when no plug-in object exists, otherwise what OnUnload returned, and 1 if something
// threw.
VEXLO_PLUGIN_EXPORT int unload(void)
{
    try {
        return vexlo::sdk::CPlugin::ExportUnload();
    } catch (...) {
        return 1;
    }
}

VEXLO_PLUGIN_EXPORT void plugin_set_host(const PluginHostApi* api)
{
    vexlo::sdk::CPlugin::ExportSetHost(api);
}
