#include "core/host_window.h"

#include "core/host_services.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

namespace vexlo {

namespace {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

std::atomic<HWND> g_mainWindow{nullptr};

// Runs the named service for a plug-in and answers what the service answered, so a
// synchronous caller learns whether its call did anything. A service's failure stays on
// this side of the channel. While the program closes nothing runs and the call is refused.
// `reached` tells whether a service got the call (it did not while closing, nor when no
// service of that name is registered).
LRESULT RunHostService(const char16_t* sender, const PluginCommandRecord& record,
                       bool* reached = nullptr)
{
    if (IsServiceRegistryClosing())
        return kHostCallRefused;
    if (!record.name)
        return kServiceMissing;
    const std::string name = platform::NarrowToAnsi(record.name);
    try {
        const LRESULT result =
            InvokeService(name.c_str(), record.value, static_cast<LPARAM>(record.data),
                          reinterpret_cast<LPARAM>(sender));
        if (reached)
            *reached = result != kServiceMissing;
        return result;
    } catch (const std::exception& error) {
        LogColor(kLogRed, "Host service %s failed: %s", name.c_str(), error.what());
    } catch (...) {
        LogColor(kLogRed, "Host service %s failed", name.c_str());
    }
    // It got the call: what it freed before it failed is not known here.
    if (reached)
        *reached = true;
    return kHostCallRefused;
}

} // namespace

void SetMainWindow(HWND window)
{
    g_mainWindow = window;
}

HWND GetMainWindow()
{
    return g_mainWindow.load();
}

LRESULT OnHostCall(WPARAM sender, LPARAM record)
{
    if (!sender || !record)
        return kHostCallRefused;
    return RunHostService(reinterpret_cast<const char16_t*>(sender),
                          *reinterpret_cast<const PluginCommandRecord*>(record));
}

LRESULT OnHostCallAsync(WPARAM sender, LPARAM record)
{
    auto* command = reinterpret_cast<PluginCommandRecord*>(record);
    bool reached = false;
    if (sender) {
        if (command)
            RunHostService(reinterpret_cast<const char16_t*>(sender), *command, &reached);
        std::free(reinterpret_cast<void*>(sender));
    }
    if (command) {
        // A call that no service got (the program closes, the bus is gone) still hands back
        // the record its service would have freed.
        if (!reached && command->name)
            FreeUnrunHostServiceRecord(command->name, static_cast<LPARAM>(command->data));
        std::free(const_cast<char16_t*>(command->name));
        std::free(command);
    }
    return 1;
}

HostWindow::HostWindow(platform::WNDPROC fallback)
{
    m_window = platform::CreateMessageWindow(
        [fallback = std::move(fallback)](HWND hwnd, platform::UINT message, WPARAM wParam,
                                         LPARAM lParam) -> LRESULT {
            switch (message) {
            case WM_PLUGIN_COMMAND:
                return OnHostCall(wParam, lParam);
            case WM_PLUGIN_ASYNC_COMMAND:
                return OnHostCallAsync(wParam, lParam);
            default:
                return fallback ? fallback(hwnd, message, wParam, lParam)
                                : platform::DefWindowProc(hwnd, message, wParam, lParam);
            }
        });
    SetMainWindow(m_window);
}

HostWindow::~HostWindow()
{
    HWND expected = m_window;
    g_mainWindow.compare_exchange_strong(expected, nullptr);
    platform::DestroyWindow(m_window);
}

} // namespace vexlo
