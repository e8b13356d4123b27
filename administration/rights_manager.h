#pragma once

// The rights of the signed-in operator: a map from right name to value, loaded after the
// login and emptied whenever the connection drops, so that nothing is granted until the
// next login has loaded them again. Main thread.

#include <map>
#include <string>
#include <string_view>

namespace vexlo {

class RightsManager final
{
public:
    RightsManager() = default;
    RightsManager(const RightsManager&) = delete;
    RightsManager& operator=(const RightsManager&) = delete;

    // True only when the rights are loaded (the map is not empty) and the right's value is
    // exactly "1".
    bool HasRight(std::string_view name) const;

    void SetRight(const std::string& name, const std::string& value);
    // Empties the rights map (the connection state went back to connecting, failed or
    // off-line).
    void ClearRights();
    const std::map<std::string, std::string, std::less<>>& GetRights() const { return m_rights; }

private:
    std::map<std::string, std::string, std::less<>> m_rights;
};

// The single rights manager, built on first use.
RightsManager& GetRightsManager();

} // namespace vexlo
