#include "contacts/rizerod_store.h"

namespace vexlo {

std::string Rizerod::GetProperty(std::string_view name) const
{
    auto it = m_properties.find(name);
    return it != m_properties.end() ? it->second : std::string();
}

void Rizerod::SetProperty(const std::string& name, const std::string& value)
{
    m_properties[name] = value;
}

Rizerod* RizerodStore::FindRizerod(std::string_view id) const
{
    if (id.empty())
        return nullptr;
    auto it = m_rizerods.find(id);
    return it != m_rizerods.end() ? it->second.get() : nullptr;
}

bool RizerodStore::InsertRizerod(const std::string& id, Props properties, bool shared)
{
    if (id.empty() || m_rizerods.count(id) > 0)
        return false;
    m_rizerods.emplace(id, std::make_unique<Rizerod>(id, std::move(properties), shared));
    return true;
}

void RizerodStore::Clear()
{
    m_rizerods.clear();
    m_myId.clear();
}

std::string RizerodStore::GetRizerodProperty(std::string_view id, std::string_view name) const
{
    const Rizerod* rizerod = FindRizerod(id);
    return rizerod ? rizerod->GetProperty(name) : std::string();
}

std::string RizerodStore::GetMyProperty(std::string_view name) const
{
    return GetRizerodProperty(m_myId, name);
}

std::string RizerodStore::GetDisplayName(std::string_view id,
                                         std::string_view networkProperty) const
{
    const Rizerod* rizerod = FindRizerod(id.empty() ? std::string_view(m_myId) : id);
    if (!rizerod)
        return {};
    for (std::string_view name : {std::string_view("name"), std::string_view("nick")}) {
        std::string value = rizerod->GetProperty(name);
        if (!value.empty())
            return value;
    }
    return networkProperty.empty() ? std::string() : rizerod->GetProperty(networkProperty);
}

RizerodStore& GetRizerodStore()
{
    static RizerodStore store;
    return store;
}

std::string GetAvatarFileName(std::string_view id)
{
    return id.empty() ? std::string() : std::string(id) + ".jpg";
}

std::string GetRizerodStatusText(std::string_view id)
{
    return GetRizerodStore().GetRizerodProperty(id, "status_text");
}

} // namespace vexlo
