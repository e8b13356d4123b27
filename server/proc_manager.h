#pragma once

// Stored procedures on the server. ProcManager numbers the calls ("1", "2", ... for the life
// of the process), sends "VAZO0084C" with the request id, the procedure and its arguments,
// keeps the caller's result sink under the request id, collects the result table that comes
// back as a header ("VAZO0084R") and rows ("VAZO0085R"), tells the sink of each row and hands
// it the whole table at the end. A call that cannot complete fails instead of waiting for
// ever: a row that does not fit its header, a header without counts, and the end of the link
// fail it, and its sink hears OnFailure. An owner that goes away withdraws its sink (a sink's
// destructor does it), so a sink is never called after it is gone.
//
// It also keeps the property maps of operator accounts being created until the server
// confirms them. Everything here runs on the main thread.

#include "server/message.h"
#include "server/props.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The result table of one request: the cells row after row.
class Dataset final
{
public:
    std::vector<std::string> cells;
    std::string requestId;
    int columns = -1;
    int rows = -1;
    int returnValue = 0;
    bool hasReturnValue = false;

    // The cell at row, column; an empty text outside the table.
    const std::string& GetCell(int row, int column) const;
};

// The receiver of one result. Derived classes end in "Handler".
class IDataSink
{
public:
    IDataSink() = default;
    // Withdraws the sink from every call that still waits for it.
    virtual ~IDataSink();
    IDataSink(const IDataSink&) = delete;
    IDataSink& operator=(const IDataSink&) = delete;

    // One row as it arrived; the sink stays registered.
    virtual void OnRow(const std::string& requestId, const std::vector<std::string>& cells);
    // The whole table, once; it is deleted right after the call, so copy what is needed.
    virtual void OnResult(const std::string& requestId, Dataset& dataset);
    // The call will not complete (a malformed result, or the link ended).
    virtual void OnFailure(const std::string& requestId);

    // The manager deletes the sink after its result or failure, or at once when the call
    // cannot be sent. Clear it when the sink belongs to someone else (a dialog member).
    bool autoDelete = true;
};

class ProcManager final
{
public:
    static ProcManager& GetInstance();

    ProcManager();
    ~ProcManager();
    ProcManager(const ProcManager&) = delete;
    ProcManager& operator=(const ProcManager&) = delete;

    // Numbers the call (the id goes to *requestId, when given, whether or not it is sent),
    // keeps the sink and sends the call when the server protocol plug-in is connected. A
    // missing argument adds no field, so later ones move up. False when nothing was sent:
    // the sink is then dropped (and deleted when autoDelete).
    bool ExecProc(std::string* requestId, std::string_view procedure, IDataSink* sink,
                  std::optional<std::string_view> arg1 = {},
                  std::optional<std::string_view> arg2 = {},
                  std::optional<std::string_view> arg3 = {},
                  std::optional<std::string_view> arg4 = {},
                  std::optional<std::string_view> arg5 = {});

    // The result header: replaces a table collected so far under the id; with 0 rows or 0
    // columns the call completes at once with an empty table. A header without row or column
    // count fails the call. A sink never hears of more rows than the cells hold.
    void OnResultHeader(const std::string& requestId, int columns, int rows, int returnValue);
    // One row of exactly the table's column count; the last one completes the call.
    void OnResultRow(const std::string& requestId, const std::vector<std::string>& cells);
    // One row message as it came ("VAZO0085R", the id, the cells): a row that does not fit
    // the table's columns fails the call with a log line; one for a request without a
    // table is ignored.
    void OnRowMessage(const Fields& fields);
    // The column count of the table being collected under the id; -1 when none.
    int GetColumnCount(std::string_view requestId) const;

    // Fails the call: its table is dropped, its sink hears OnFailure (and is deleted when
    // autoDelete). Nothing for an unknown id.
    void FailCall(const std::string& requestId, const std::string& reason);
    // Fails every call still waiting for its result (the link ended).
    void FailPendingCalls(const std::string& reason);
    // Within FailPendingCalls: a sink told of its failure now lost its call with the link,
    // and cannot tell whether the server did what it asked.
    bool IsFailingPendingCalls() const { return m_failingPending; }
    // Fails the calls whose result is being collected (a new login setup begins).
    void ClearDatasets();
    // The sink will not be called again: every call waiting for it forgets it (the call
    // itself still completes or fails, without a sink). The sink is not deleted.
    void WithdrawSink(IDataSink* sink);
    // Calls still waiting (sent, not yet completed or failed).
    std::size_t GetPendingCount() const { return m_calls.size(); }

    // Property maps of accounts being created, by login.
    void AddPendingProps(const std::string& login, Props props);
    const Props* FindPendingProps(std::string_view login) const;
    void RemovePendingProps(std::string_view login);
    void ClearPendingProps()
    {
        m_pendingProps.clear();
        m_answeredLogins.clear();
    }
    // The server's refusal for the login is on its way to the wizard, which opens again
    // filled from these values: they outlast the link's end until it has taken them.
    void MarkPendingPropsAnswered(std::string_view login);
    // The link ended: no answer will come for the logins still waiting, and their values go.
    void DropUnansweredPendingProps();

private:
    struct Call
    {
        std::string procedure;
        IDataSink* sink = nullptr;
        std::unique_ptr<Dataset> dataset; // while the result is being collected
    };

    void Complete(const std::string& requestId);
    // Takes the call out and tells its sink; the sink is deleted when it asks for it.
    void Finish(std::map<std::string, Call, std::less<>>::iterator call, bool succeeded);

    std::atomic<int> m_counter{0};
    std::map<std::string, Call, std::less<>> m_calls;
    bool m_failingPending = false;
    std::map<std::string, Props, std::less<>> m_pendingProps;
    std::set<std::string, std::less<>> m_answeredLogins;
};

class MessageHandler;

// The handlers of the result messages, by their class names in the server's table:
// "ProcResultHandler" ("VAZO0084R": request id, rows, columns, return value; a missing number
// reads -1, and so does a count that is not a whole decimal number) and "ProcedureHandler"
// ("VAZO0085R": request id, then the cells). Null for any other name.
std::unique_ptr<MessageHandler> CreateProcedureReplyHandler(std::string_view handlerName);

// Access to a property map through the contact dictionary's names: the value goes under
// the key of the dictionary entry with that name ("$" as an empty text); false, and
// nothing stored, when the dictionary has no such entry.
bool SetPropByFieldName(std::string_view value, std::string_view name, Props& props);
// The value under the key of the named entry; empty when the entry or the key is missing.
std::string GetPropByFieldName(std::string_view name, const Props& props);

} // namespace vexlo
