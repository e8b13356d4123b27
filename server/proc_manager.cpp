/*
 * Follows each stored procedure call from sending to its end. ExecProc enters a sent call in a map
 * under its request id, and the two reply handlers decode the header and row messages and pass
 * them to the manager, which gathers the cells in the call's Dataset. Completion and failure both
 * end in Finish, which takes the call out of the map before its sink hears of it. Sinks may call
 * back into the manager, so the code looks calls up by id again after a callback. Separate maps
 * keyed by login hold the properties of accounts being created.
 */
#include "server/proc_manager.h"

#include "core/program_log.h"
#include "server/commands.h"
#include "server/rizerods_port.h"
#include "server/session_context.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <utility>

namespace vexlo {

namespace {

// Sinks withdraw themselves in their destructors; one destroyed after the manager (at
// process exit) must not reach it.
std::atomic<bool> g_managerAlive{false};

// A number field of a server message: -1 for a missing one ("$" or empty); otherwise its
// leading decimal digits after an optional sign, 0 when there are none. With `whole`, also
// -1 for a field that is more than that (blanks around it allowed): a row or column count
// the server garbled must fail its call, not read as 0 rows, an empty table taken for the
// truth. Values beyond the int range saturate.
int ReadNumberField(const std::string& field, bool whole = false)
{
    if (field.empty() || field == "$")
        return -1;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < field.size() && isBlank(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    const std::size_t digits = i;
    long long value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        // Capping inside the loop keeps the product small however many digits come: value never
        // exceeds 2147483647 before the next multiplication by ten.
        if (value > 0x7FFFFFFF)
            value = 0x7FFFFFFF;
    }
    // With whole set, " 12 " reads 12 while "12x" and "-" read -1; without it "12x" reads 12 and
    // "-" reads 0.
    if (whole) {
        const bool none = i == digits;
        while (i < field.size() && isBlank(field[i]))
            ++i;
        if (none || i != field.size())
            return -1;
    }
    return static_cast<int>(negative ? -value : value);
}

// The number of whole rows the table's cells hold; 0 without columns.
int HeldRows(const Dataset& dataset)
{
    if (dataset.columns <= 0)
        return 0;
    // The division drops an unfinished last row: 7 cells in 3 columns make 2 rows.
    const std::size_t rows = dataset.cells.size() / static_cast<std::size_t>(dataset.columns);
    return static_cast<int>(std::min<std::size_t>(rows, 0x7FFFFFFF));
}

class ProcResultHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        // The message carries the row count before the column count, but OnResultHeader takes
        // columns first, hence field 3 ahead of field 2.
        ProcManager::GetInstance().OnResultHeader(
            fields[1], ReadNumberField(fields[3], true), ReadNumberField(fields[2], true),
            fields.size() > 4 ? ReadNumberField(fields[4]) : -1);
        return 1;
    }
};

class ProcedureHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        ProcManager::GetInstance().OnRowMessage(fields);
        return 1;
    }
};

} // namespace

std::unique_ptr<MessageHandler> CreateProcedureReplyHandler(std::string_view handlerName)
{
    if (handlerName == "ProcResultHandler")
        return std::make_unique<ProcResultHandler>();
    if (handlerName == "ProcedureHandler")
        return std::make_unique<ProcedureHandler>();
    return nullptr;
}

const std::string& Dataset::GetCell(int row, int column) const
{
    // Static, because the method returns a reference that must stay valid after the call.
    static const std::string empty;
    if (row < 0 || column < 0 || column >= columns)
        return empty;
    // Cells lie row after row: in a table of 3 columns, row 2, column 1 is index 2 * 3 + 1 = 7.
    // While rows are still arriving the index can lie past the end, which reads as empty.
    const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                              static_cast<std::size_t>(column);
    return index < cells.size() ? cells[index] : empty;
}

IDataSink::~IDataSink()
{
    if (g_managerAlive)
        ProcManager::GetInstance().WithdrawSink(this);
}

void IDataSink::OnRow(const std::string&, const std::vector<std::string>&) {}

void IDataSink::OnResult(const std::string&, Dataset&) {}

void IDataSink::OnFailure(const std::string&) {}

ProcManager& ProcManager::GetInstance()
{
    static ProcManager manager;
    return manager;
}

ProcManager::ProcManager()
{
    g_managerAlive = true;
}

ProcManager::~ProcManager()
{
    g_managerAlive = false;
}

bool ProcManager::ExecProc(std::string* requestId, std::string_view procedure, IDataSink* sink,
                           std::optional<std::string_view> arg1,
                           std::optional<std::string_view> arg2,
                           std::optional<std::string_view> arg3,
                           std::optional<std::string_view> arg4,
                           std::optional<std::string_view> arg5)
{
    // fetch_add returns the value before the addition, so the first call gets "1". The number is
    // used up even when sending fails.
    const std::string id = std::to_string(m_counter.fetch_add(1) + 1);
    if (requestId)
        *requestId = id;
    const CmdExecProc command(id, procedure, arg1, arg2, arg3, arg4, arg5);
    if (SendServerCommand(command)) {
        // Only a sent call enters the map, so a failed send leaves nothing behind that would later
        // complete or fail.
        Call& call = m_calls[id];
        call.procedure = std::string(procedure);
        call.sink = sink;
        return true;
    }
    // The sink hears neither OnResult nor OnFailure here; the false return is the only notice, and
    // the caller must not touch an autoDelete sink afterwards.
    if (sink && sink->autoDelete)
        delete sink;
    return false;
}

void ProcManager::OnResultHeader(const std::string& requestId, int columns, int rows,
                                 int returnValue)
{
    auto it = m_calls.find(requestId);
    if (it == m_calls.end())
        return;
    if (rows < 0 || columns < 0) {
        FailCall(requestId, "the result has no readable row or column count");
        return;
    }
    auto dataset = std::make_unique<Dataset>();
    dataset->requestId = requestId;
    dataset->columns = columns;
    // A table without columns holds nothing, whatever row count it claims: its rows would
    // "fit" at once, and handlers would walk that many rows of nothing.
    dataset->rows = columns == 0 ? 0 : rows;
    dataset->returnValue = returnValue;
    dataset->hasReturnValue = returnValue != 0;
    it->second.dataset = std::move(dataset);
    // No row message will follow an empty table, so nothing else would complete the call.
    if (it->second.dataset->rows == 0)
        Complete(requestId);
}

void ProcManager::OnResultRow(const std::string& requestId, const std::vector<std::string>& cells)
{
    auto it = m_calls.find(requestId);
    if (it == m_calls.end() || !it->second.dataset)
        return;
    Dataset& dataset = *it->second.dataset;
    dataset.cells.insert(dataset.cells.end(), cells.begin(), cells.end());
    if (IDataSink* sink = it->second.sink)
        sink->OnRow(requestId, cells);
    // The sink may have made other calls meanwhile; this one is still in place.
    it = m_calls.find(requestId);
    // OnRow may have ended this very call, for example through FailCall, so the iterator and the
    // dataset reference from before the callback can't be relied on.
    if (it == m_calls.end() || !it->second.dataset)
        return;
    const Dataset& table = *it->second.dataset;
    const std::size_t expected =
        static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(table.columns);
    // A table of 3 rows and 2 columns expects 6 cells, so the third row completes the call.
    if (table.cells.size() >= expected)
        Complete(requestId);
}

void ProcManager::OnRowMessage(const Fields& fields)
{
    if (fields.size() < 2)
        return;
    const std::string& requestId = fields[1];
    const int columns = GetColumnCount(requestId);
    // -1 means that no table is open under the id, as for a row arriving after its call has
    // completed or failed.
    if (columns < 0)
        return;
    const std::size_t cellCount = fields.size() - 2;
    // The message name and the request id take the first two fields: a message of 5 fields carries
    // 3 cells.
    if (cellCount != static_cast<std::size_t>(columns)) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "a row of %zu cells does not fit %d columns",
                      cellCount, columns);
        FailCall(requestId, reason);
        return;
    }
    OnResultRow(requestId, std::vector<std::string>(fields.begin() + 2, fields.end()));
}

int ProcManager::GetColumnCount(std::string_view requestId) const
{
    auto it = m_calls.find(requestId);
    if (it == m_calls.end() || !it->second.dataset)
        return -1;
    return it->second.dataset->columns;
}

void ProcManager::Complete(const std::string& requestId)
{
    auto it = m_calls.find(requestId);
    if (it != m_calls.end())
        Finish(it, true);
}

void ProcManager::Finish(std::map<std::string, Call, std::less<>>::iterator call, bool succeeded)
{
    // The id is copied because erasing the call destroys the map's key, and the sink still needs
    // it.
    const std::string requestId = call->first;
    IDataSink* sink = call->second.sink;
    std::unique_ptr<Dataset> dataset = std::move(call->second.dataset);
    // Erased before the sink is told: a sink that calls back finds the id gone, so the call can't
    // finish twice.
    m_calls.erase(call);
    if (!sink)
        return;
    if (succeeded && dataset) {
        // Handlers walk the rows and read cells by row and column: a table never promises
        // more rows than its cells hold.
        dataset->rows = std::min(dataset->rows, HeldRows(*dataset));
        sink->OnResult(requestId, *dataset);
    } else {
        sink->OnFailure(requestId);
    }
    // autoDelete is read after the callback, so a sink must not delete itself inside OnResult or
    // OnFailure while the flag is set.
    if (sink->autoDelete)
        delete sink;
}

void ProcManager::FailCall(const std::string& requestId, const std::string& reason)
{
    auto it = m_calls.find(requestId);
    if (it == m_calls.end())
        return;
    // Logged before Finish, which erases the entry that holds the procedure name.
    LogColor(kLogRed, "Stored procedure %s (request %s) failed: %s", it->second.procedure.c_str(),
             requestId.c_str(), reason.c_str());
    Finish(it, false);
}

void ProcManager::FailPendingCalls(const std::string& reason)
{
    // A sink may make new calls while it hears of its failure; those are not failed here.
    std::vector<std::string> ids;
    ids.reserve(m_calls.size());
    for (const auto& entry : m_calls)
        ids.push_back(entry.first);
    // The earlier value is put back at the end, so a nested run started by a sink doesn't clear
    // the flag while the outer one is still failing calls.
    const bool outer = std::exchange(m_failingPending, true);
    // An id that a sink has ended in the meantime is no longer in the map, and FailCall passes
    // over it.
    for (const std::string& id : ids)
        FailCall(id, reason);
    m_failingPending = outer;
}

void ProcManager::ClearDatasets()
{
    std::vector<std::string> ids;
    for (const auto& [id, call] : m_calls) {
        // Calls still waiting for their header have no dataset and stay pending.
        if (call.dataset)
            ids.push_back(id);
    }
    for (const std::string& id : ids)
        FailCall(id, "a new login began");
}

void ProcManager::WithdrawSink(IDataSink* sink)
{
    if (!sink)
        return;
    // One sink may wait for several calls, so the search goes on after the first match.
    for (auto& entry : m_calls) {
        if (entry.second.sink == sink)
            entry.second.sink = nullptr;
    }
}

void ProcManager::AddPendingProps(const std::string& login, Props props)
{
    if (login.empty())
        return;
    m_pendingProps[login] = std::move(props);
    // A new creation under the login waits for an answer of its own.
    if (const auto it = m_answeredLogins.find(login); it != m_answeredLogins.end())
        m_answeredLogins.erase(it);
}

const Props* ProcManager::FindPendingProps(std::string_view login) const
{
    auto it = m_pendingProps.find(login);
    // Points into the map, so it is good only until the login's entry is removed or cleared.
    return it != m_pendingProps.end() ? &it->second : nullptr;
}

void ProcManager::RemovePendingProps(std::string_view login)
{
    if (login.empty())
        return;
    auto it = m_pendingProps.find(login);
    if (it != m_pendingProps.end())
        m_pendingProps.erase(it);
    // The mark goes with the map entry; left behind, it would make a later creation under the same
    // login look answered.
    if (const auto answered = m_answeredLogins.find(login); answered != m_answeredLogins.end())
        m_answeredLogins.erase(answered);
}

void ProcManager::MarkPendingPropsAnswered(std::string_view login)
{
    // Only logins with stored properties are marked, so m_answeredLogins stays a subset of the
    // keys of m_pendingProps.
    if (m_pendingProps.find(login) != m_pendingProps.end())
        m_answeredLogins.emplace(login);
}

void ProcManager::DropUnansweredPendingProps()
{
    for (auto it = m_pendingProps.begin(); it != m_pendingProps.end();) {
        if (m_answeredLogins.count(it->first) == 0)
            it = m_pendingProps.erase(it);
        else
            ++it;
    }
}

bool SetPropByFieldName(std::string_view value, std::string_view name, Props& props)
{
    if (name.empty())
        return false;
    const std::optional<std::string> key = GetRizerodsPort().FindPropertyKey(name);
    if (!key)
        return false;
    props[*key] = value == "$" ? std::string() : std::string(value);
    return true;
}

std::string GetPropByFieldName(std::string_view name, const Props& props)
{
    if (name.empty())
        return {};
    const std::optional<std::string> key = GetRizerodsPort().FindPropertyKey(name);
    if (!key)
        return {};
    auto it = props.find(*key);
    // An empty result doesn't tell a missing key from a value stored as empty.
    return it != props.end() ? it->second : std::string();
}

} // namespace vexlo
