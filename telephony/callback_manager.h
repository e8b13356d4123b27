#pragma once

// The callback requests that visitors leave, by id, as the shell reaches them: cleared at
// sign-out and when a new session starts, counted for the tray tooltip. Least form: the
// requests' server messages, popups and list come with the telephony subsystem. Main thread.

#include <cstdint>
#include <functional>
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
    // A request from the server: a new one starts "queued" and dated now; each value that
    // is not empty is set ("callback_id", "type", "skype", "phone", "name", "www", "lang",
    // "state", "agent_id", "agent_name", "agent_email", "date", "details"), so an update
    // keeps what it does not name. False for an empty id.
    bool AddOrUpdate(const std::string& id, const std::string& type, const std::string& skype,
                     const std::string& phone, const std::string& name, const std::string& www,
                     const std::string& lang, const std::string& state, const std::string& agentId,
                     const std::string& agentName, const std::string& agentEmail,
                     const std::string& date, const std::string& details);
    // A new state of a request, with the agent who took it (empty values keep theirs);
    // false for an unknown request.
    bool UpdateStatus(const std::string& id, const std::string& state, const std::string& agentId,
                      const std::string& agentName, const std::string& agentEmail);
    // The phone's progress on a request (a callback state text), taken by the own operator;
    // false for an unknown request.
    bool SetStatus(const std::string& id, const std::string& state);
    // The request's properties; null when unknown.
    const Props* Find(const std::string& id) const;
    // The clock of a new request's date (seconds since 1970); null: the system's.
    void SetClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }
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
    std::function<std::int64_t()> m_clock;
    int m_expectedCount = 0;
    bool m_listUpdates = true;
};

// The single store, built on first use.
CallbackManager& GetCallbackManager();

} // namespace vexlo
