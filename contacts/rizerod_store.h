#pragma once

// The contact store: the account's contacts ("Rizerods") by id with their properties, and
// the operator's own contact id. This is the part the shared controls read (display names,
// properties, status texts, cached pictures); loading from the server, presence, lists and
// menus come with the contacts subsystem. Main thread.

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

using Props = std::map<std::string, std::string, std::less<>>;

class Rizerod final
{
public:
    Rizerod(std::string id, Props properties, bool shared)
        : m_id(std::move(id)), m_properties(std::move(properties)), m_shared(shared)
    {
    }

    const std::string& GetId() const { return m_id; }
    const Props& GetProperties() const { return m_properties; }
    // The value; empty when missing.
    std::string GetProperty(std::string_view name) const;
    void SetProperty(const std::string& name, const std::string& value);
    bool IsShared() const { return m_shared; }

private:
    std::string m_id;
    Props m_properties;
    bool m_shared;
};

class RizerodStore final
{
public:
    RizerodStore() = default;
    RizerodStore(const RizerodStore&) = delete;
    RizerodStore& operator=(const RizerodStore&) = delete;

    // The operator's own contact id; may be empty (before the contact list arrives).
    const std::string& GetMyId() const { return m_myId; }
    void SetMyId(std::string id) { m_myId = std::move(id); }

    // The contact; null for an empty or unknown id.
    Rizerod* FindRizerod(std::string_view id) const;
    bool HasRizerod(std::string_view id) const { return FindRizerod(id) != nullptr; }
    // Adds the contact; false (nothing changed) when the id is empty or exists.
    bool InsertRizerod(const std::string& id, Props properties, bool shared);
    // Removes every contact and the own id.
    void Clear();

    // The value; empty when the contact or the property is missing.
    std::string GetRizerodProperty(std::string_view id, std::string_view name) const;
    // The own contact's property; empty when there is no own id.
    std::string GetMyProperty(std::string_view name) const;
    // The display text: "name", else "nick", else the given network property (when not
    // empty); empty for an unknown contact. An empty id means the own contact.
    std::string GetDisplayName(std::string_view id, std::string_view networkProperty = {}) const;

private:
    std::string m_myId;
    std::map<std::string, std::unique_ptr<Rizerod>, std::less<>> m_rizerods;
};

// The single contact store, built on first use.
RizerodStore& GetRizerodStore();

// "<id>.jpg", the file name of a contact's cached picture in the account's XML folder;
// empty for an empty id.
std::string GetAvatarFileName(std::string_view id);
// The contact's "status_text" property; empty when none.
std::string GetRizerodStatusText(std::string_view id);

} // namespace vexlo
