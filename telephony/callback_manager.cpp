#include "telephony/callback_manager.h"

#include "contacts/rizerod_store.h"

#include "core/time_helpers.h"

#include <ctime>

namespace vexlo {

bool CallbackManager::AddOrUpdate(const std::string& id, Props properties)
{
    if (id.empty())
        return false;
    m_requests[id] = std::move(properties);
    return true;
}

bool CallbackManager::AddOrUpdate(const std::string& id, const std::string& type,
                                  const std::string& skype, const std::string& phone,
                                  const std::string& name, const std::string& www,
                                  const std::string& lang, const std::string& state,
                                  const std::string& agentId, const std::string& agentName,
                                  const std::string& agentEmail, const std::string& date,
                                  const std::string& details)
{
    if (id.empty())
        return false;
    auto [it, added] = m_requests.try_emplace(id);
    Props& request = it->second;
    if (added) {
        request["state"] = "queued";
        const std::int64_t now =
            m_clock ? m_clock() : static_cast<std::int64_t>(std::time(nullptr));
        request["date"] = FormatLocalTime(now, "%Y%m%d%H%M%S");
    }
    const std::pair<const char*, const std::string*> values[] = {{"callback_id", &id},
                                                                 {"type", &type},
                                                                 {"skype", &skype},
                                                                 {"phone", &phone},
                                                                 {"name", &name},
                                                                 {"www", &www},
                                                                 {"lang", &lang},
                                                                 {"state", &state},
                                                                 {"agent_id", &agentId},
                                                                 {"agent_name", &agentName},
                                                                 {"agent_email", &agentEmail},
                                                                 {"date", &date},
                                                                 {"details", &details}};
    for (const auto& [key, value] : values)
        if (!value->empty())
            request[key] = *value;
    return true;
}

bool CallbackManager::UpdateStatus(const std::string& id, const std::string& state,
                                   const std::string& agentId, const std::string& agentName,
                                   const std::string& agentEmail)
{
    const auto it = m_requests.find(id);
    if (it == m_requests.end())
        return false;
    const std::pair<const char*, const std::string*> values[] = {{"state", &state},
                                                                 {"agent_id", &agentId},
                                                                 {"agent_name", &agentName},
                                                                 {"agent_email", &agentEmail}};
    for (const auto& [key, value] : values)
        if (!value->empty())
            it->second[key] = *value;
    return true;
}

const CallbackManager::Props* CallbackManager::Find(const std::string& id) const
{
    const auto it = m_requests.find(id);
    return it == m_requests.end() ? nullptr : &it->second;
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

bool CallbackManager::SetStatus(const std::string& id, const std::string& state)
{
    return UpdateStatus(id, state, GetRizerodStore().GetMyId(), {}, {});
}

} // namespace vexlo
