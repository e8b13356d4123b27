/*
 * Keeps key and value pairs in memory and answers the two procedures that read and change them.
 * Both rules work on the same map as Seed, Set and Get, so a stored value shows up in the next
 * listing. The mutex is held only while the map is touched, not while the reply is built.
 */
#include "testserver/licence_backend.h"

#include "testserver/server_replies.h"

#include <utility>

namespace vexlo::testserver {

void LicenceBackend::Install(TestServer& server)
{
    Pattern get("VAZO0084C");
    get.Field(2, "getLicenceProperties");
    server.Always(Rule(std::move(get)).Respond([this](const Received& command) {
        ProcTable table;
        table.columns = 2;
        {
            std::lock_guard lock(m_mutex);
            // Rows go out in key order, as the map sorts them, not in the order they were stored.
            for (const auto& [key, value] : m_properties)
                table.rows.push_back({key, value});
        }
        return ProcResultLines(command.fields.size() > 1 ? command.fields[1] : std::string(),
                               table);
    }));
    Pattern set("VAZO0084C");
    set.Field(2, "setLicenceProperty");
    server.Always(Rule(std::move(set)).Respond([this](const Received& command) {
        // Key and value are fields 3 and 4. Set takes the mutex itself, so it must not be held
        // here.
        if (command.fields.size() > 4)
            Set(command.fields[3], command.fields[4]);
        ProcTable table;
        table.returnValue = 1;
        return ProcResultLines(command.fields.size() > 1 ? command.fields[1] : std::string(),
                               table);
    }));
}

void LicenceBackend::Seed(const std::vector<std::vector<std::string>>& rows)
{
    for (const std::vector<std::string>& row : rows) {
        if (row.size() >= 2)
            Set(row[0], row[1]);
    }
}

void LicenceBackend::Set(const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    // "$" is stored as an empty string, so Get returns the same for it as for an unknown key.
    // Setting a key again replaces its value.
    m_properties[key] = value == "$" ? std::string() : value;
}

std::string LicenceBackend::Get(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_properties.find(key);
    return found == m_properties.end() ? std::string() : found->second;
}

} // namespace vexlo::testserver
