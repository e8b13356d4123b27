#include "core/cplugin.h"

#include "core/host_window.h"
#include "core/plugin.h"
#include "core/program_log.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vexlo {

namespace {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// The window map and the class-name counter; re-entrant, as a plug-in's handler runs with
// it held and may create windows or send to other plug-in windows.
std::recursive_mutex g_mapLock;
std::unordered_map<HWND, CPlugin*> g_windowMap; // guarded by g_mapLock
int g_classCounter = 0;                         // guarded by g_mapLock
// Every window ever made, under a lock of its own that is never held while waiting for
// anything else: a connection thread that posts a command asks here while it holds its own
// session's lock, and a plug-in's handler, running with g_mapLock held, may wait for that
// lock. Sharing g_mapLock here deadlocked the two during a sign-in.
std::mutex g_programWindowsLock;
std::unordered_set<HWND> g_programWindows; // guarded by g_programWindowsLock
// How to free the data of each posted command that carries some, until it reaches its
// plug-in's handler (which then owns the data) or is dropped: a command that arrives after
// its plug-in was removed would otherwise leave what it carried behind.
std::mutex g_postedDataLock;
std::unordered_map<const PluginCommandRecord*, PluginCommandDataRelease>
    g_postedData; // guarded by g_postedDataLock

// The release of a posted record's data, taken out of the table; null for none.
PluginCommandDataRelease TakePostedDataRelease(const PluginCommandRecord* record)
{
    std::lock_guard lock(g_postedDataLock);
    auto it = g_postedData.find(record);
    if (it == g_postedData.end())
        return nullptr;
    const PluginCommandDataRelease release = it->second;
    g_postedData.erase(it);
    return release;
}

CPlugin* FindMappedPlugin(HWND window)
{
    auto it = g_windowMap.find(window);
    return it == g_windowMap.end() ? nullptr : it->second;
}

} // namespace

CPlugin::~CPlugin()
{
    DestroyPluginWindow();
}

int CPlugin::OnCommand(const char16_t*, std::uintptr_t, std::uintptr_t)
{
    return 0;
}

int CPlugin::OnCopyData(const void*)
{
    return 0;
}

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
    const HWND host = m_hostWindow.load();
    if (!host || !m_window.load() || !service)
        return 1;
    const PluginInfo* info = GetPluginInfo();
    if (!info)
        return 1;
    PluginCommandRecord record{sizeof(PluginCommandRecord), service, value, data};
    const LRESULT answer =
        platform::SendMessage(host, WM_PLUGIN_COMMAND, reinterpret_cast<WPARAM>(info->name),
                              reinterpret_cast<LPARAM>(&record));
    // The host answers what the service answered (0 when done, as a rule).
    return static_cast<int>(answer);
}

int CPlugin::AsyncSetProtocolStatus(ProtocolStatusRecord* status)
{
    const HWND host = m_hostWindow.load();
    if (!host || !m_window.load())
        return 1;
    const PluginInfo* info = GetPluginInfo();
    if (!info)
        return 1;
    auto* record = static_cast<PluginCommandRecord*>(std::malloc(sizeof(PluginCommandRecord)));
    char16_t* service = DuplicatePluginText(u"AsyncSetProtocolStatus");
    char16_t* sender = DuplicatePluginText(PluginTextView(info->name));
    if (record && service && sender) {
        *record = PluginCommandRecord{sizeof(PluginCommandRecord), service, 0,
                                      reinterpret_cast<std::uintptr_t>(status)};
        // A host window that goes before it runs the command frees what the service would.
        auto dropped = [record, service, sender, status] {
            std::free(status);
            std::free(record);
            std::free(service);
            std::free(sender);
        };
        if (platform::PostMessage(host, WM_PLUGIN_ASYNC_COMMAND, reinterpret_cast<WPARAM>(sender),
                                  reinterpret_cast<LPARAM>(record), dropped))
            return 0;
    }
    std::free(record);
    std::free(service);
    std::free(sender);
    return 1;
}

int CPlugin::CreatePluginWindow(const char16_t* name)
{
    std::lock_guard lock(g_mapLock);
    const std::string className = PluginTextToUtf8(name) + std::to_string(++g_classCounter);
    if (!platform::RegisterWindowClass(className, PluginWindowProc))
        return 1;
    const HWND window = platform::CreateWindowOfClass(className);
    if (!window)
        return 1;
    if (const HWND old = m_window.exchange(window))
        g_windowMap.erase(old);
    g_windowMap[window] = this;
    std::lock_guard windowsLock(g_programWindowsLock);
    g_programWindows.insert(window);
    return 0;
}

int CPlugin::DestroyPluginWindow()
{
    std::lock_guard lock(g_mapLock);
    const HWND window = m_window.exchange(nullptr);
    if (!window)
        return 1;
    g_windowMap.erase(window);
    return 0;
}

bool CPlugin::Create(int id, Plugin* plugin, const std::string& path)
{
    plugin->m_id = id;
    plugin->m_path = path;
    plugin->m_module = nullptr;
    m_hostVersion = 0;
    const PluginInfo* info = GetPluginInfo();
    plugin->m_info = info;
    m_hostWindow = GetMainWindow();
    if (info && CreatePluginWindow(info->name) == 0) {
        OnLoad();
        plugin->m_window = m_window.load();
    } else {
        plugin->m_window = nullptr;
    }
    return true;
}

LRESULT PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PLUGIN_COMMAND: {
        std::lock_guard lock(g_mapLock);
        auto* record = reinterpret_cast<PluginCommandRecord*>(lParam);
        LRESULT answer = 0;
        CPlugin* plugin = FindMappedPlugin(window);
        const PluginCommandDataRelease release = TakePostedDataRelease(record);
        if (!(plugin && wParam && record)) {
            // No handler takes the data over: it goes here, with its record.
            if (release && record)
                release(record->data);
        } else {
            try {
                answer = plugin->OnCommand(record->name, record->value, record->data) == 0 ? 1 : 0;
            } catch (const std::exception& error) {
                LogColor(kLogRed, "Plugin command %s failed: %s",
                         PluginTextToUtf8(record->name).c_str(), error.what());
            } catch (...) {
                LogColor(kLogRed, "Plugin command %s failed",
                         PluginTextToUtf8(record->name).c_str());
            }
        }
        FreeHostCommandRecord(record);
        return answer;
    }
    case platform::WM_COPYDATA: {
        std::lock_guard lock(g_mapLock);
        CPlugin* plugin = FindMappedPlugin(window);
        const auto* copy = reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
        if (!plugin || !copy || reinterpret_cast<HWND>(wParam) != plugin->GetHostWindow())
            return 0;
        return plugin->OnCopyData(copy->lpData) == 0 ? 1 : 0;
    }
    default:
        return platform::DefWindowProc(window, message, wParam, lParam);
    }
}

bool IsProgramPluginWindow(HWND window)
{
    std::lock_guard lock(g_programWindowsLock);
    return g_programWindows.count(window) > 0;
}

bool PostPluginCommand(HWND window, const char16_t* name, std::uintptr_t value, std::uintptr_t data,
                       PluginCommandDataRelease releaseData)
{
    if (!name || !IsProgramPluginWindow(window))
        return false;
    PluginCommandRecord* record = NewHostCommandRecord(name, value, data);
    if (!record)
        return false;
    if (releaseData) {
        std::lock_guard lock(g_postedDataLock);
        g_postedData[record] = releaseData;
    }
    // A message dropped unrun (its window's thread ended first) frees what it carried.
    auto dropped = [record] {
        if (const PluginCommandDataRelease release = TakePostedDataRelease(record))
            release(record->data);
        FreeHostCommandRecord(record);
    };
    if (platform::PostMessage(window, WM_PLUGIN_COMMAND, reinterpret_cast<WPARAM>(kHostSenderName),
                              reinterpret_cast<LPARAM>(record), dropped))
        return true;
    // Not posted: the data stays the caller's.
    TakePostedDataRelease(record);
    FreeHostCommandRecord(record);
    return false;
}

} // namespace vexlo
