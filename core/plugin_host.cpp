#include "core/plugin_host.h"

#include "core/plugin_manager.h"
#include "core/service_registry.h"
#include "platform/text/text.h"

namespace vexlo {

bool PluginHost::CreateHostEvent(const char16_t* name)
{
    if (!name)
        return false;
    const int handle = CreateNamedEvent(platform::NarrowToAnsi(name).c_str());
    if (handle == 0)
        return false;
    std::lock_guard lock(m_lock);
    m_events[name] = handle;
    return true;
}

int PluginHost::FindHostEvent(std::u16string_view name)
{
    std::lock_guard lock(m_lock);
    auto it = m_events.find(name);
    return it == m_events.end() ? 0 : it->second;
}

void PluginHost::Shutdown()
{
    {
        std::lock_guard lock(m_lock);
        m_events.clear();
    }
    ServiceRegistryShutdown();
}

PluginHost& GetPluginHost()
{
    // Lives until the process ends; Shutdown is its exit step.
    static PluginHost* host = new PluginHost;
    return *host;
}

bool CreateHostEvent(const char16_t* name)
{
    return GetPluginHost().CreateHostEvent(name);
}

bool FireHostEvent(PluginHost& host, const char16_t* name, std::uintptr_t value)
{
    if (!name)
        return false;
    const int handle = host.FindHostEvent(name);
    if (handle == 0)
        return false;
    GetPluginManager().BroadcastPluginCommand(name, value);
    return FireEventOnMainThread(handle, value) != 0;
}

} // namespace vexlo
