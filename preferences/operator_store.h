#pragma once

// The store of login profiles: the profiles by id, the default profile (signed in
// automatically) and the current one (the one the session uses). Main thread.

#include "core/resource_map.h"
#include "preferences/operator.h"

#include <string>
#include <string_view>

namespace vexlo::platform {
class Registry;
}

namespace vexlo {

class OperatorStore final
{
public:
    OperatorStore() = default;
    OperatorStore(const OperatorStore&) = delete;
    OperatorStore& operator=(const OperatorStore&) = delete;

    // False for no profile or when a profile with its id is stored already. Otherwise the
    // store references it, and the first profile stored becomes the default when none is.
    bool Add(Operator* profile);
    // The profile of that id becomes current (an unknown id leaves none current); the
    // previous one is released.
    void SetCurrent(std::string_view id);
    // A counted reference to the profile of that id; empty when none.
    ResourceRef<Operator> Find(std::string_view id) const;

    // Read and write the profiles in the registry sections "Operators" and "Operator_" +
    // index, through the settings object's registry access. Least form for now: the
    // profiles' registry form comes with the login profiles; until then nothing is read
    // or written.
    void Load(platform::Registry& registry);
    void Save(platform::Registry& registry) const;

    Operator* GetCurrent() const { return m_current.Get(); }
    const std::string& GetDefaultId() const { return m_defaultId; }
    void SetDefaultId(std::string id) { m_defaultId = std::move(id); }
    const ResourceMap<Operator>& GetProfiles() const { return m_profiles; }

private:
    friend void AssignOperatorRef(Operator* profile, OperatorStore& store);

    std::string m_defaultId;
    ResourceRef<Operator> m_current;
    ResourceMap<Operator> m_profiles;
};

// The single store, built on first use.
OperatorStore& GetOperatorStore();

// The current profile's id; empty when no profile is current.
std::string GetCurrentOperatorId();

// Makes the profile the store's current one: the new one is referenced, the previous one
// released (deleted when that was its last reference); the current profile stays as it is.
void AssignOperatorRef(Operator* profile, OperatorStore& store);

} // namespace vexlo
