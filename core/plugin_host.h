#pragma once

// The single record of what the host keeps for its plug-ins beside the plug-in list: the
// host events (name -> bus event handle). Firing a host event sends the plug-in command of
// the same name to every loaded plug-in first, then runs the program's own subscribers on
// the main thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vexlo {

class PluginHost final
{
public:
    PluginHost() = default;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Creates the bus event of that name and keeps its handle; false for a null name or when
    // the event exists.
    bool CreateHostEvent(const char16_t* name);
    // The bus handle of a host event; 0 when there is none.
    int FindHostEvent(std::u16string_view name);

    // At process exit, on the main thread: forgets what the host keeps, then shuts the bus
    // down (ServiceRegistryShutdown).
    void Shutdown();

private:
    std::mutex m_lock; // guards m_events
    std::map<std::u16string, int, std::less<>> m_events;
};

// The single plug-in host, built on first use.
PluginHost& GetPluginHost();

// CreateHostEvent of the single plug-in host.
bool CreateHostEvent(const char16_t* name);

// Fires a host event from any thread: "name" with the value to every plug-in that has a
// window (BroadcastPluginCommand), then the subscribers with (value, 0) on the main thread.
// True when the last subscriber's result was not 0; false for an unknown name and when
// nobody subscribed.
bool FireHostEvent(PluginHost& host, const char16_t* name, std::uintptr_t value);

} // namespace vexlo
