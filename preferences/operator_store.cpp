/*
 * Keeps the login profiles by id in one store shared by the whole program. Other code, such as the
 * password identity, reaches the session's profile through GetCurrentOperatorId.
 */
#include "preferences/operator_store.h"

namespace vexlo {

bool OperatorStore::Add(Operator* profile)
{
    if (!profile)
        return false;
    ResourceRef<Operator> existing;
    if (m_profiles.Lookup(profile->GetId(), existing))
        return false;
    m_profiles.SetAt(profile, profile->GetId());
    // A default id set earlier stays, even if its profile is not stored yet.
    if (m_profiles.GetCount() == 1 && m_defaultId.empty())
        m_defaultId = profile->GetId();
    return true;
}

void OperatorStore::SetCurrent(std::string_view id)
{
    ResourceRef<Operator> found;
    m_profiles.Lookup(id, found);
    m_current = std::move(found);
}

void OperatorStore::Load(platform::Registry&) {}

void OperatorStore::Save(platform::Registry&) const {}

ResourceRef<Operator> OperatorStore::Find(std::string_view id) const
{
    ResourceRef<Operator> found;
    m_profiles.Lookup(id, found);
    return found;
}

OperatorStore& GetOperatorStore()
{
    static OperatorStore store;
    return store;
}

// Returns a copy, so the id outlasts a change of the current profile.
std::string GetCurrentOperatorId()
{
    const Operator* current = GetOperatorStore().GetCurrent();
    return current ? current->GetId() : std::string();
}

// Does not add the profile to the map, so Find may not know the current profile.
void AssignOperatorRef(Operator* profile, OperatorStore& store)
{
    store.m_current.Reset(profile);
}

} // namespace vexlo
