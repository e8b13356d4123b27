#pragma once

// The plug-in side of the channel for plug-ins that live in the program (the built-in
// server protocol plug-in and the gateway's protocol plug-ins, which derive from CPlugin and
// ProtocolPlugin both): a hidden message window that receives the host's commands, and
// calls of host services through the main window. Plug-in libraries use the library build
// of the same class (sdk/cplugin.h).
//
// A process-wide window map, guarded by one re-entrant lock, ties each plug-in window to its
// CPlugin; the window procedure holds that lock for the whole of each message, so a plug-in's
// OnCommand may send commands to other plug-in windows or create windows meanwhile.

#include "platform/win/message.h"
#include "sdk/plugin_abi.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vexlo {

class Plugin;

class CPlugin
{
public:
    CPlugin() = default;
    // Takes the plug-in's window out of the map, so no message finds a freed object.
    virtual ~CPlugin();
    CPlugin(const CPlugin&) = delete;
    CPlugin& operator=(const CPlugin&) = delete;

    // A command from the host; 0 when handled. The record's texts are valid during the call.
    virtual int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data);
    // The data of a WM_COPYDATA from the host window; 0 when handled.
    virtual int OnCopyData(const void* data);
    // The plug-in's PluginInfo; none by default.
    virtual const PluginInfo* GetPluginInfo();
    // After the plug-in window exists.
    virtual int OnLoad();
    // Before the plug-in is unloaded.
    virtual int OnUnload();

    // Sends WM_PLUGIN_COMMAND to the host window, sender = the info's name, with a record on
    // the stack, and returns the service's own result (see OnHostCall). 1, and nothing sent,
    // without host window, plug-in window, service name or info. Any thread: another waits
    // until the main thread has run the service.
    int CallHost(const char16_t* service, std::uintptr_t value, std::uintptr_t data);
    // Any thread: posts "AsyncSetProtocolStatus" with the status record (a malloc()ed
    // record; the service frees it) to the host window. 0 when posted; 1 without host
    // window, plug-in window or info, or when the post failed (the channel's copies are
    // freed then, the status record stays the caller's).
    int AsyncSetProtocolStatus(ProtocolStatusRecord* status);

    // Registers a window class named after the plug-in and a process-wide counter ("%s%d"
    // with the counter after its increment: the process's first plug-in window gets the
    // name followed by 1) and creates one window of it, mapped to this plug-in. 0; 1 when
    // the class or the window cannot be made.
    int CreatePluginWindow(const char16_t* name);
    // Takes the window out of the map and forgets it; the window itself stays, and messages
    // that still reach it find no plug-in. 1 when there is no window.
    int DestroyPluginWindow();

    // Sets up a plug-in that lives in the program as load sets up a library: the Plugin
    // part's id, path and info (GetPluginInfo), host version 0, host window = the main
    // window; with info and a window made by CreatePluginWindow, OnLoad runs and the Plugin
    // part gets the window (else it has none). True.
    bool Create(int id, Plugin* plugin, const std::string& path);

    platform::HWND GetPluginWindow() const { return m_window.load(); }
    platform::HWND GetHostWindow() const { return m_hostWindow.load(); }
    void SetHostWindow(platform::HWND window) { m_hostWindow = window; }
    std::uint32_t GetHostVersion() const { return m_hostVersion; }

private:
    std::atomic<platform::HWND> m_window{nullptr};
    std::atomic<platform::HWND> m_hostWindow{nullptr};
    std::uint32_t m_hostVersion = 0;
};

// The window procedure of every plug-in window of the program. WM_PLUGIN_COMMAND: 1 when a
// mapped plug-in with a sender name and a record answered 0 from OnCommand, else 0; the
// record (from NewHostCommandRecord) is freed in every case. WM_COPYDATA: 1 when a mapped
// plug-in got it from its host window and OnCopyData answered 0.
platform::LRESULT PluginWindowProc(platform::HWND window, platform::UINT message,
                                   platform::WPARAM wParam, platform::LPARAM lParam);

// True for a window made by CPlugin::CreatePluginWindow, mapped or not any more: the window
// frees the records it receives.
bool IsProgramPluginWindow(platform::HWND window);

// Frees the data a posted command carries.
using PluginCommandDataRelease = void (*)(std::uintptr_t data);

// Posts WM_PLUGIN_COMMAND, sender "ZENTRAVO", with a heap record to a plug-in window of the
// program, which frees it when it handles it. False, and nothing posted, for any other
// window or when the post fails (the data then stays the caller's). Any thread. With
// releaseData, data is owned by the command once posted: the plug-in's handler frees it, or
// releaseData does when no plug-in handles the command (the plug-in was removed meanwhile,
// or the message was dropped unrun).
bool PostPluginCommand(platform::HWND window, const char16_t* name, std::uintptr_t value,
                       std::uintptr_t data, PluginCommandDataRelease releaseData = nullptr);

} // namespace vexlo
