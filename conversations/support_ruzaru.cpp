#include "conversations/support_ruzaru.h"

namespace vexlo {

SupportRuzaru& SupportRuzaru::Instance()
{
    static SupportRuzaru store;
    return store;
}

void SupportRuzaru::Clear()
{
    m_customers.clear();
    m_presence.clear();
    m_viewVisible = false;
}

bool SupportRuzaru::AddCustomer(const std::string& id, Props properties)
{
    if (id.empty())
        return false;
    m_customers[id] = std::move(properties);
    return true;
}

std::string SupportRuzaru::FindCustomer(std::string_view name, std::string_view value) const
{
    if (value.empty())
        return {};
    for (const auto& [id, properties] : m_customers) {
        auto it = properties.find(name);
        if (it != properties.end() && it->second == value)
            return id;
    }
    return {};
}

bool SupportRuzaru::UpdateCustomer(const std::string& id, const Uin& presence)
{
    if (!m_customers.count(id))
        return false;
    m_presence[id][presence.network] = presence;
    return true;
}

const Uin* SupportRuzaru::GetCustomerPresence(std::string_view id, std::string_view network) const
{
    auto customer = m_presence.find(id);
    if (customer == m_presence.end())
        return nullptr;
    auto it = customer->second.find(network);
    return it == customer->second.end() ? nullptr : &it->second;
}

bool SupportRuzaru::RequestList()
{
    if (m_listRequested)
        return false;
    m_listRequested = true;
    return true;
}

} // namespace vexlo
