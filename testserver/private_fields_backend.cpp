/*
 * Keeps a keyed value store and a request log behind one mutex, because the test thread and the
 * server's connection threads may use them together. The installed rule hands a request to Answer,
 * which logs the key, looks it up and turns the outcome into reply lines. Set affects only the
 * requests answered after it.
 */
#include "testserver/private_fields_backend.h"

#include "testserver/rights_procedures.h"
#include "testserver/server_replies.h"

namespace vexlo::testserver {

void PrivateFieldsBackend::Install(TestServer& server)
{
    Pattern pattern("VAZO0084C");
    pattern.Field(2, "getPrivateField");
    server.Always(Rule(std::move(pattern)).Respond([this](const Received& command) {
        return Answer(command);
    }));
}

void PrivateFieldsBackend::Set(const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    if (value.empty())
        m_values.erase(key);
    else
        m_values[key] = value;
}

std::vector<std::string> PrivateFieldsBackend::GetRequestedKeys() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

std::vector<Send> PrivateFieldsBackend::Answer(const Received& command)
{
    // With fields[0] as the command code, the procedure name is fields[2] and its first argument
    // fields[3]; a shorter command yields an empty string.
    const std::string requestId = command.fields.size() > 1 ? command.fields[1] : std::string();
    const std::string key = command.fields.size() > 3 ? command.fields[3] : std::string();
    ProcTable table;
    table.columns = 3;
    {
        std::lock_guard lock(m_mutex);
        // Logged before the lookup, so keys without a value and repeated requests are recorded
        // too.
        m_requested.push_back(key);
        if (const auto value = m_values.find(key); value != m_values.end())
            table.rows.push_back({m_ownId, key, value->second});
    }
    return ProcResultLines(requestId, table);
}

std::string UpdatePrivateNoticeLine(std::string_view ownId)
{
    return ObjectNoticeLine(ownId, ownId, "rizerod", "update_private", "");
}

} // namespace vexlo::testserver
