#pragma once

// The plug-in object of a plug-in library. A library compiles sdk/cplugin.cpp in (it defines
// the exports plugin_info, load, unload and plugin_set_host) and holds exactly one object of
// a class derived from CPlugin, usually a global:
//
//     class SpellPlugin final : public vexlo::sdk::CPlugin { ... };
//     static SpellPlugin thePlugin;
//
// The library links nothing of the program: the host hands over its window functions
// (PluginHostApi) before load. load creates the plug-in's hidden message window, named after
// the plug-in, on the host's main thread; the host's commands arrive there as OnCommand.
// unload marks the plug-in as unloading (from then on it refuses commands and host calls),
// destroys the window and calls OnUnload, where the plug-in stops and joins its threads.

#include "sdk/plugin_abi.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vexlo::sdk {

class CPlugin
{
public:
    // Makes this object the library's plug-in.
    CPlugin();
    virtual ~CPlugin();
    CPlugin(const CPlugin&) = delete;
    CPlugin& operator=(const CPlugin&) = delete;

    // A command from the host; 0 when handled. The record's texts are valid during the call.
    virtual int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data);
    // The data of a WM_COPYDATA from the host window; 0 when handled.
    virtual int OnCopyData(const void* data);
    // What plugin_info reports: the plug-in's PluginInfo, or null to refuse loading.
    virtual const PluginInfo* GetPluginInfo();
    // After the plug-in window exists (main thread).
    virtual int OnLoad();
    // At unload, after the window is gone: stop and join the plug-in's threads here.
    virtual int OnUnload();
    // When the host hands over its functions (before plugin_info and load); null when the
    // host's table is too old to be used.
    virtual void OnHostApi(const PluginHostApi* api);

    // Sends WM_PLUGIN_COMMAND to the host window with the info's name as sender and a record
    // on the stack (the service name is not copied) and returns the service's own result (0
    // when done, as a rule; 0x80000000 for a service that does not exist; 1 when the host
    // refused to run it, as while the program closes); 1, and nothing sent, while unloading
    // or without host window, plug-in window, service name or info. Any thread: another waits
    // until the host's main thread has run the service.
    int CallHost(const char16_t* service, std::uintptr_t value, std::uintptr_t data);
    // Posts WM_PLUGIN_ASYNC_COMMAND: record, its name and a copy of the sender's name are
    // malloc()ed and freed by the host after the service ran; what value and data point at
    // follows the service's contract. 0 when posted, 1 otherwise (nothing left behind).
    int CallHostAsync(const char16_t* service, std::uintptr_t value, std::uintptr_t data);
    // "AsyncSetProtocolStatus" with a malloc()ed status record, which the service frees.
    int AsyncSetProtocolStatus(ProtocolStatusRecord* status);

    // Registers a window class named after the plug-in (another copy of the same library
    // loaded from a second folder gets its object's address added, as class names are
    // process-wide) and creates the plug-in window. 0; 1 on failure.
    int CreatePluginWindow(const char16_t* name);
    // Destroys the plug-in window and unregisters its class: the window procedure lives in
    // the library, which is about to be closed. 1 when there is no window.
    int DestroyPluginWindow();

    PluginWindow GetPluginWindow() const { return m_window.load(); }
    PluginWindow GetHostWindow() const { return m_hostWindow.load(); }
    PluginModule GetModule() const { return m_module; }
    std::uint32_t GetHostVersion() const { return m_hostVersion; }
    bool IsUnloading() const { return m_unloading.load(); }

    // The library's plug-in; null before it is constructed.
    static CPlugin* Instance();
    // The host's window functions; null before the host handed them over.
    static const PluginHostApi* HostApi();

    // The bodies of the exports.
    static const PluginInfo* ExportPluginInfo(std::uint32_t hostVersion);
    static PluginWindow ExportLoad(PluginModule module, PluginWindow mainWindow);
    static int ExportUnload();
    static void ExportSetHost(const PluginHostApi* api);

private:
    static std::intptr_t WindowProcedure(PluginWindow window, std::uint32_t message,
                                         std::uintptr_t wParam, std::intptr_t lParam);

    PluginModule m_module = nullptr;
    std::atomic<PluginWindow> m_window{nullptr};
    std::atomic<PluginWindow> m_hostWindow{nullptr};
    std::uint32_t m_hostVersion = 0;
    std::atomic<bool> m_unloading{false};
    std::string m_className;
};

} // namespace vexlo::sdk
