/*
 * Receives window messages through a HostWindow whose callback leads into WindowProc. The exit
 * command and WM_CLOSE both end in OnClose, which shuts the program down once and posts the quit
 * message; a handed-over command line is decoded by ReadCopyDataText and logged.
 */
#include "shell/message_frame.h"

#include "core/host_services.h"
#include "core/host_window.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "platform/text/text.h"
#include "server/session_context.h"

#include <cstring>

namespace vexlo {

// The callback keeps this frame's address, so the frame must stay where it is while the window
// lives.
MessageFrame::MessageFrame()
    : m_window(std::make_unique<HostWindow>(
          [this](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                 platform::LPARAM lParam) { return WindowProc(hwnd, message, wParam, lParam); }))
{
}

MessageFrame::~MessageFrame() = default;

platform::HWND MessageFrame::GetSafeHwnd() const
{
    return m_window ? m_window->GetHwnd() : nullptr;
}

void MessageFrame::SetPendingRemoteCommand(std::string command)
{
    m_pendingRemoteCommand = std::move(command);
}

platform::LRESULT MessageFrame::WindowProc(platform::HWND hwnd, platform::UINT message,
                                           platform::WPARAM wParam, platform::LPARAM lParam)
{
    switch (message) {
    case WM_APP_STARTED:
        // Sign-in starts here once the login dialog and the session exist.
        return 1;
    case platform::WM_COPYDATA:
        if (const auto* data = reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
            data && data->lpData)
            Log("RemoteCall: %s", ReadCopyDataText(data).c_str());
        return 1;
    case platform::WM_COMMAND:
        // The low word holds the command id; the high word tells menu from accelerator and is
        // ignored, so both close the program.
        if ((wParam & 0xFFFF) == kExitCommandId) {
            OnClose();
            return 0;
        }
        break;
    case platform::WM_CLOSE:
        // Not passed on to DefWindowProc, which would destroy the window at once.
        OnClose();
        return 0;
    default:
        break;
    }
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

void MessageFrame::OnClose()
{
    if (m_closed)
        return;
    // Set before the steps below, so a close request arriving while they run returns at once.
    m_closed = true;
    GetProgramLog().SetEnabled(false);
    // From here on the bus calls no service and host calls by window message are ignored.
    SetServiceRegistryClosing();
    Preferences& settings = GetSessionContext().settings;
    settings.SaveAll();
    settings.SaveWindowLayout();
    GetPluginManager().UnloadAllPlugins();
    // The frame itself is destroyed by the end of the program, after the loop.
    platform::PostQuitMessage(0);
}

std::string ReadCopyDataText(const platform::COPYDATASTRUCT* data)
{
    if (!data || !data->lpData)
        return {};
    // cbData counts bytes, so an odd last byte is dropped: 7 bytes give 3 units.
    const std::size_t units = data->cbData / sizeof(char16_t);
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), data->lpData, units * sizeof(char16_t));
    if (const std::size_t end = text.find(u'\0'); end != std::u16string::npos)
        text.resize(end);
    return platform::Utf16ToUtf8(text);
}

} // namespace vexlo
