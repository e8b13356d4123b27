#pragma once

// The callback requests that visitors leave, by id, as the shell reaches them: cleared at
// sign-out and when a new session starts, counted for the tray tooltip. Least form: the
// requests' server messages, popups and list come with the telephony subsystem. Main thread.

#include <map>
#include <string>

namespace vexlo {

class CallbackManager final
{
public:
    using Props = std::map<std::string, std::string, std::less<>>;

    CallbackManager() = default;
    CallbackManager(const CallbackManager&) = delete;
    CallbackManager& operator=(const CallbackManager&) = delete;

    // Adds or replaces a request; false for an empty id.
    bool AddOrUpdate(const std::string& id, Props properties);
    bool Remove(const std::string& id);
    // Removes every request.
    void Clear();
    int GetCount() const { return static_cast<int>(m_requests.size()); }
    bool Has(const std::string& id) const { return m_requests.count(id) > 0; }

    // The number of requests the server announced for the list being downloaded, and
    // whether the list takes updates (on once nothing more is expected).
    void SetExpectedCount(int count) { m_expectedCount = count; }
    int GetExpectedCount() const { return m_expectedCount; }
    void EnableListUpdates(bool on) { m_listUpdates = on; }
    bool AreListUpdatesEnabled() const { return m_listUpdates; }

private:
    std::map<std::string, Props, std::less<>> m_requests;
    int m_expectedCount = 0;
    bool m_listUpdates = true;
};

// The single store, built on first use.
CallbackManager& GetCallbackManager();

} // namespace vexlo
