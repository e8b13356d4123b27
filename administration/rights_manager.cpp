#include "administration/rights_manager.h"

namespace vexlo {

bool RightsManager::HasRight(std::string_view name) const
{
    if (m_rights.empty())
        return false;
    auto it = m_rights.find(name);
    return it != m_rights.end() && it->second == "1";
}

void RightsManager::SetRight(const std::string& name, const std::string& value)
{
    m_rights[name] = value;
}

void RightsManager::ClearRights()
{
    m_rights.clear();
}

RightsManager& GetRightsManager()
{
    static RightsManager manager;
    return manager;
}

} // namespace vexlo
