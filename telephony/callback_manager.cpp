#include "telephony/callback_manager.h"

namespace vexlo {

bool CallbackManager::AddOrUpdate(const std::string& id, Props properties)
{
    if (id.empty())
        return false;
    m_requests[id] = std::move(properties);
    return true;
}

bool CallbackManager::Remove(const std::string& id)
{
    return m_requests.erase(id) > 0;
}

void CallbackManager::Clear()
{
    m_requests.clear();
}

CallbackManager& GetCallbackManager()
{
    static CallbackManager manager;
    return manager;
}

} // namespace vexlo
