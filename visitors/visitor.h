#pragma once

// A web-site visitor as the shared controls read it: its named properties and the fields
// of the page it is on and of its last visit. The visitors subsystem adds its states,
// counters and lists. Records are counted (Resource): the store and every reader hold a
// reference.

#include "core/resource.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vexlo {

class Client : public Resource
{
public:
    explicit Client(std::string id) : m_id(std::move(id)) {}

    const std::string& GetId() const { return m_id; }
    // The named property; empty when missing. Any thread.
    std::string GetProperty(std::string_view name) const;
    // Stores a property received from the server: the value is unescaped first, and "$"
    // (no value) is stored as empty. Any thread.
    void SetProperty(const std::string& value, const std::string& name);

private:
    const std::string m_id;
    mutable std::mutex m_mutex; // guards m_properties
    std::map<std::string, std::string, std::less<>> m_properties;
};

class Visitor final : public Client
{
public:
    using Client::Client;

    // Main thread.
    std::string pageTitle;
    std::string lastVisit; // the time of the last visit, as the server gives it
    // Picture ids; -1 when none.
    int browserIconId = -1;
    int flagIconId = -1;
};

} // namespace vexlo
