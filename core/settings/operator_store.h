#pragma once

// The store of login profiles: the profiles by id, the default profile (signed in
// automatically) and the current one (the one the session uses). It is read from the
// registry at start and written back when profiles change and at exit. Main thread.
//
// Registry layout, under the program's key: section "Operators" with "DefaultOperator" (the
// default id) and "Count" (the number of profile sections written), and one section per
// profile, "Operator_0", "Operator_1", ..., with "ID", "SavePassword", "Password",
// "Server", "ProxyType", "ProxyAddress", "ProxyPort", "ProxyLogin", "ProxyPassword",
// "Status" and "Licence".

#include "core/resource_map.h"
#include "core/settings/operator.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::platform {
class Registry;
}

namespace vexlo {

// The name of the registry section of the profile at an index ("Operator_3").
std::string GetOperatorSectionName(int index);

class OperatorStore final
{
public:
    // Edited copies of the profiles by id (the preferences window's working set).
    using Copies = std::map<std::string, ResourceRef<Operator>, std::less<>>;

    OperatorStore() = default;
    OperatorStore(const OperatorStore&) = delete;
    OperatorStore& operator=(const OperatorStore&) = delete;

    // False for no profile or when a profile with its id is stored already. Otherwise the
    // store references it, and the first profile stored becomes the default when none is.
    // A refused profile that nobody else references is freed: `Add(new Operator(id))` never
    // leaks, and the pointer must not be used after a refusal unless the caller holds it.
    bool Add(Operator* profile);
    // A new profile, owned until the store takes it; freed when refused.
    bool Add(std::unique_ptr<Operator> profile);
    // False when no profile has the id. Otherwise the profile leaves the store (its
    // reference released): a removed default is replaced by the first other profile (none
    // when it was the only one), and every registry section that holds the profile is
    // deleted with all its values, so neither its password digest nor its proxy password
    // stays behind. The current profile is not changed. The one-argument form works on the
    // settings object's registry.
    bool Remove(std::string_view id, platform::Registry& registry);
    bool Remove(std::string_view id);
    // Deletes every profile section ("Operator_" and a number, whatever the stored "Count")
    // whose "ID" is the id.
    static void RemoveRegistryEntry(std::string_view id, platform::Registry& registry);

    // The profile stored under oldId is stored under newId from now on, with that id; the
    // default id follows when it named oldId. False, and nothing changed, when no profile
    // has oldId, newId is empty, or another profile has newId.
    bool Rekey(std::string_view oldId, const std::string& newId);

    // The profile of that id becomes current (an unknown id leaves none current); the
    // previous one is released.
    void SetCurrent(std::string_view id);
    // A counted reference to the profile of that id; empty when none.
    ResourceRef<Operator> Find(std::string_view id) const;
    // The ids of the stored profiles, in map order.
    std::vector<std::string> GetIds() const;

    // Reads "DefaultOperator", "Count" and the profile sections 0 to Count-1. A section
    // without an "ID" is skipped; a second section with an id already loaded is logged
    // ("Settings.Error: Failed to add operator %s") and dropped. When the default id names
    // a loaded profile and no profile is current, it becomes current and the session's
    // status becomes its status.
    void Load(platform::Registry& registry);
    // Writes "DefaultOperator", "Count" and each profile (the password digest only when the
    // profile saves its password), as one write of the registry file. Another instance of
    // the program on this login may have saved since this one read the file: each profile
    // goes back into the section that holds its id in the file as it is now, a new one into
    // the lowest section free there, and the other instance's profiles keep their sections.
    // Sections that hold no profile to keep (left from earlier saves, above the count, or
    // holding a profile this store had and no longer has) are deleted.
    void Save(platform::Registry& registry) const;

    // Copies made from the profiles in loaded (as they were when copied) go back to the
    // store: each value in which a copy differs from its loaded profile is set on the stored
    // one, and a loaded profile without a copy is removed. Values not changed on the copy,
    // and profiles added since (a sign-in or a password change stores its password and login
    // while the copies are edited), keep what was stored.
    // Copies of ids not stored are the caller's to add.
    void ApplyEditedCopies(const Copies& copies, const Copies& loaded,
                           platform::Registry& registry);

    Operator* GetCurrent() const { return m_current.Get(); }
    const std::string& GetDefaultId() const { return m_defaultId; }
    void SetDefaultId(std::string id) { m_defaultId = std::move(id); }
    const ResourceMap<Operator>& GetProfiles() const { return m_profiles; }

private:
    friend void AssignOperatorRef(Operator* profile, OperatorStore& store);

    std::string m_defaultId;
    ResourceRef<Operator> m_current;
    ResourceMap<Operator> m_profiles;
    // The ids this store read from or wrote to the registry. A section holding one of them
    // that the store no longer has (removed or renamed here) is not another instance's.
    mutable std::set<std::string, std::less<>> m_known;
};

// The single store, built on first use.
OperatorStore& GetOperatorStore();

// The current profile's id; empty when no profile is current.
std::string GetCurrentOperatorId();
// Whether an id a server or colleague sent names the current profile: the session keeps the
// login in lower case, the server may spell it with capitals. False for an empty id.
bool IsCurrentOperatorId(std::string_view id);

// Makes the profile the store's current one: the new one is referenced, the previous one
// released (deleted when that was its last reference); the current profile stays as it is.
void AssignOperatorRef(Operator* profile, OperatorStore& store);

} // namespace vexlo
