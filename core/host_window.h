#pragma once

// The main window's side of the plug-in channel: the window that plug-ins call host services
// through, that load receives, and that "System/Close" posts the exit command to.
//
// OnHostCall and OnHostCallAsync are the main window's handlers of WM_PLUGIN_COMMAND and
// WM_PLUGIN_ASYNC_COMMAND. HostWindow is a message window that runs them; the main frame
// creates one (handing it its own procedure for every other message) until it owns a message
// window itself, which then calls these handlers and registers itself with SetMainWindow.

#include "core/service_registry.h"
#include "platform/win/message.h"

namespace vexlo {

// The main window (null before one is set). Any thread.
void SetMainWindow(platform::HWND window);
platform::HWND GetMainWindow();

// What a synchronous host call answers when no service ran: a null sender or record, the
// program closing, or a service that failed with an exception.
inline constexpr platform::LRESULT kHostCallRefused = 1;

// WM_PLUGIN_COMMAND: wParam the sender's name (UTF-16), lParam a PluginCommandRecord read
// during the call. With both present and the bus not closing, runs the host service named by
// the record (narrowed to ASCII) with its value and data and the sender, and answers the
// service's own result (kServiceMissing for a missing name or a service that does not
// exist); otherwise answers kHostCallRefused without running anything. Frees nothing.
platform::LRESULT OnHostCall(platform::WPARAM sender, platform::LPARAM record);
// WM_PLUGIN_ASYNC_COMMAND: runs the service as OnHostCall does (nobody waits for its
// result), then frees the sender's name, the record's name and the record (all malloc()ed by
// the poster) with free(). Answers 1.
platform::LRESULT OnHostCallAsync(platform::WPARAM sender, platform::LPARAM record);

// A message window on the calling thread (the main thread) that handles the two channel
// messages and passes every other message to `fallback` (DefWindowProc without one). It
// becomes the main window while it lives.
class HostWindow final
{
public:
    explicit HostWindow(platform::WNDPROC fallback = nullptr);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    platform::HWND GetHwnd() const { return m_window; }

private:
    platform::HWND m_window = nullptr;
};

} // namespace vexlo
