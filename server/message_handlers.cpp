/*
 * Turns received field lists into queued jobs and later runs them against the handlers of a fixed
 * table. The table is filled from kRows when it is constructed; Dispatch then looks up the entry,
 * stamps the job with the protocol's current link and gives it to the queue.
 * RunQueuedServerMessage takes the job back, compares that link with the protocol's state, runs
 * the handler and frees the job. RegisterServerMessageService has to succeed for the queue to get
 * both this runner and the disposer for jobs left over. Codes without an entry are also reported
 * to a rate-limited log whose state is guarded by a mutex.
 */
#include "server/message_handlers.h"

#include "core/program_log.h"
#include "core/service_registry.h"
#include "server/passon_handlers.h"
#include "server/presence_handlers.h"
#include "server/proc_manager.h"
#include "server/sign_in_handlers.h"
#include "server/support_handlers.h"
#include "server/chat_handlers.h"
#include "server/visitor_handlers.h"
#include "server/zentravo_protocol.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>

namespace vexlo {

namespace {

// The number is what makes indexing safe in a handler: one that reads fields[n] needs at least n
// here. With 2, as for VAZO0001P, fields[0] to fields[2] exist when the handler runs. A handler
// name may appear in several rows, as AuthErrorHandler does, and each row then gets its own
// handler object. A repeated code would lose its later row, since Add keeps the first.
constexpr ServerMessageRow kRows[] = {
    {"VAZO0001P", 2, "PassonUserHandler", false},
    {"VAZO0001R", 10, "LoggedHandler", false},
    {"VAZO0002P", 2, "PassonGroupHandler", false},
    {"VAZO0002R", 7, "NewGroupUserHandler", false},
    {"VAZO0003P", 1, "PassonLicenceHandler", false},
    {"VAZO0003R", 1, "BannedHandler", true},
    {"VAZO0005R", 1, "OperatorLogoutHandler", false},
    {"VAZO0006R", 6, "NewMessageHandler", false},
    {"VAZO0007R", 22, "NewCustomerHandler", false},
    {"VAZO0008R", 12, "NewOperatorHandler", true},
    {"VAZO0009R", 4, "UpdateOperatorHandler", false},
    {"VAZO0010R", 6, "NewQueuedMessageHandler", false},
    {"VAZO0011R", 2, "VisitorTransferHandler", false},
    {"VAZO0012R", 2, "MessageLeftHandler", false},
    {"VAZO0014R", 12, "NewOtherOperatorHandler", false},
    {"VAZO0016R", 2, "RemoveFromGroupHandler", false},
    {"VAZO0017R", 2, "HistoryCountHandler", true},
    {"VAZO0018R", 8, "HistoryHeaderHandler", true},
    {"VAZO0019R", 2, "HistoryContentHandler", true},
    {"VAZO0020R", 2, "NewsHandler", true},
    {"VAZO0025R", 1, "NewGroupdHandler", false},
    {"VAZO0028R", 2, "FileVersionHandler", false},
    {"VAZO0031R", 3, "AddOperatorHandler", false},
    {"VAZO0039R", 1, "SetTicketHandler", false},
    {"VAZO0042R", 3, "NewSupportChatHandler", false},
    {"VAZO0046R", 3, "NotifyHandler", false},
    {"VAZO0050R", 9, "SearchRizerodsHandler", true},
    {"VAZO0051R", 2, "ProxySessionHandler", true},
    {"VAZO0052R", 1, "RemoteStatusChangeHandler", false},
    {"VAZO0054R", 21, "SupportListHandler", false},
    {"VAZO0058R", 1, "WorkScheduleHandler", false},
    {"VAZO0061R", 12, "ModeratedChatHandler", false},
    {"VAZO0062R", 2, "CallbackReqHandler", false},
    {"VAZO0063R", 2, "CallbackStatusHandler", false},
    {"VAZO0067R", 3, "ModeratedChatEndHandler", false},
    {"VAZO0068R", 2, "ClientStateChangedHandler", false},
    {"VAZO0070R", 3, "ClientAddedHandler", true},
    {"VAZO0071R", 1, "OnlineVisitorsCount", false},
    {"VAZO0078R", 2, "SetProxyTicketHandler", false},
    {"VAZO0080R", 3, "TakeVisitorHandler", false},
    {"VAZO0082R", 3, "NewFieldHandler", true},
    {"VAZO0084R", 3, "ProcResultHandler", false},
    {"VAZO0085R", 1, "ProcedureHandler", false},
    {"VAZO0087R", 1, "ConferenceCountHandler", true},
    {"VAZO0088R", 3, "ConferenceHandler", false},
    {"VAZO0095R", 1, "SetConferenceNameResultHandler", false},
    {"VAZO0096R", 2, "ConferenceNameHandler", false},
    {"VAZO0098R", 2, "ConferenceHistoryHandler", false},
    {"VAZO0100R", 4, "ResultHandler", false},
    {"VAZO1001R", 2, "LDAPCredentialsHandler", false},
    {"VAZO1001S", 0, "CustomerInPageHandler", true},
    {"VAZO1002S", 0, "CustomerQueuedHandler", false},
    {"VAZO1003S", 3, "CustomerInvitedHandler", false},
    {"VAZO1004S", 1, "CustomerRefusedHandler", false},
    {"VAZO1005S", 1, "CustomerLoggingHandler", false},
    {"VAZO1006S", 8, "CustomerOnChatHandler", false},
    {"VAZO1007S", 1, "CustomerClosedHandler", false},
    {"VAZO1009S", 1, "CustomerLeftHandler", false},
    {"VAZO1010S", 3, "CustomerChangedPageHandler", false},
    {"VAZO5001F", 0, "AuthErrorHandler", false},
    {"VAZO5002F", 0, "NoRightsHandler", false},
    {"VAZO5003F", 0, "LoggedOutHandler", false},
    {"VAZO5005F", 0, "AuthErrorHandler", false},
    {"VAZO5006F", 0, "IPNotAllowedHandler", false},
    {"VAZO5009F", 0, "SearchNullResultHandler", true},
    {"VAZO5010F", 0, "NoModeratorHandler", true},
    {"VAZO5015F", 0, "NoObjectHandler", true},
    {"VAZO5016F", 0, "MessageLimitHandler", false},
    {"VAZO5020F", 0, "ReconnectHandler", false},
    {"VAZO6001F", 0, "BadCommandHandler", false},
    {"VAZO6002F", 0, "BadArgsHandler", false},
    {"VAZO6004F", 0, "UnknownCommandHandler", false},
    {"VAZO6005F", 0, "NoLDAPSupportHandler", false},
};

} // namespace

std::span<const ServerMessageRow> GetServerMessageRows()
{
    return kRows;
}

MessageHandlers::MessageHandlers(const HandlerFactory& factory)
{
    for (const ServerMessageRow& row : kRows) {
        // An empty std::function tests false, which selects the program's own factory. A null
        // handler is accepted here and dealt with in RunServerMessage.
        std::unique_ptr<MessageHandler> handler =
            factory ? factory(row, *this) : CreateServerMessageHandler(row, *this);
        // The last argument is the strict flag, not row.noAction. Dispatch finds entries by the
        // first field, so the strict comparison in PrepareFields holds for jobs that still carry
        // the field they were looked up by.
        Add(std::make_unique<Message>(std::string(row.code), row.minArgs, std::move(handler),
                                      true));
    }
}

MessageHandlers::~MessageHandlers() = default;

int MessageHandlers::Dispatch(Fields& fields, ZentravoProtocol* protocol)
{
    const Message* entry = Find(fields);
    if (!entry && !fields.empty()) {
        // The line's length as it arrived is gone; its fields and separators come close.
        std::size_t length = fields.size() - 1;
        // Starts from the number of separators: the fields "VAZO9999X" and "ab" give 1 + 9 + 2 =
        // 12. Unescaping may have changed the field sizes, so this is an estimate for the log.
        for (const std::string& field : fields)
            length += field.size();
        GetBadServerInputLog().Report(BadServerInputLog::Fault::UnknownCode, fields.front(),
                                      length);
    }
    // The fields are taken over: the line reader is done with them.
    auto* job = new ServerMessageJob{entry, protocol, std::move(fields),
                                     protocol ? protocol->GetLink() : 0};
    // The size is worked out before the call, while the job still belongs to this thread. Once
    // queued it may be run and deleted on the main thread at any moment, so it must not be touched
    // after this.
    return QueueServerMessage(job, ServerMessageJobBytes(*job));
}

void MessageHandlers::WaitForRoom(const std::function<bool()>& stopRequested)
{
    WaitForServerMessageRoom(stopRequested);
}

std::size_t ServerMessageJobBytes(const ServerMessageJob& job)
{
    // A short field lives inside its string; a longer one has a buffer of its own.
    static const std::size_t kInPlace = std::string().capacity();
    // Capacity is counted rather than size, because that is what is allocated. If a string holds
    // 15 characters in place, a 9-character code with that capacity adds nothing beyond its slot,
    // while a field with capacity 40 adds 41 bytes, the terminating NUL included.
    std::size_t bytes = sizeof(ServerMessageJob) + job.fields.capacity() * sizeof(std::string);
    for (const std::string& field : job.fields) {
        if (field.capacity() > kInPlace)
            bytes += field.capacity() + 1;
    }
    return bytes;
}

BadServerInputLog::BadServerInputLog(TickSource tick)
{
    SetTickSource(std::move(tick));
}

void BadServerInputLog::SetTickSource(TickSource tick)
{
    std::lock_guard lock(m_mutex);
    // Replaced under the same mutex that Report holds while it calls the tick, so a source is
    // never swapped in the middle of a call.
    m_tick = tick ? std::move(tick) : [] { return platform::GetTickCount(); };
    m_loggedOnce = false;
    m_lastLogged = 0;
    m_leftOut = 0;
}

std::string BadServerInputLog::FormatCode(std::string_view code)
{
    // The loop below trusts lead bytes to tell a character's length, so bad sequences have to be
    // replaced first.
    const std::string valid =
        platform::IsValidUtf8(code) ? std::string(code) : platform::MakeValidUtf8(code);
    std::string shown;
    std::size_t chars = 0;
    // Counts characters, not bytes of output: an escaped control character counts as one though it
    // prints as four, such as \x0A for a line feed. Both paths through the body reach the
    // increment of chars.
    for (std::size_t i = 0; i < valid.size() && chars < kMaxCodeChars; ++chars) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
            ++i;
            continue;
        }
        // A whole character: its lead byte tells how many bytes follow.
        std::size_t size = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // Keeps the step within the string, so that i never passes its end.
        size = std::min(size, valid.size() - i);
        shown.append(valid, i, size);
        i += size;
    }
    return shown;
}

void BadServerInputLog::Report(Fault fault, std::string_view code, std::size_t length)
{
    std::uint64_t leftOut;
    {
        std::lock_guard lock(m_mutex);
        const std::uint32_t now = m_tick();
        // Unsigned subtraction stays right across the tick's wrap: from 0xFFFFFF00 to 5 it gives
        // 261, still inside the interval. m_loggedOnce is needed because m_lastLogged starts at 0,
        // and a first report at a tick below 1000 would otherwise be held back.
        if (m_loggedOnce && now - m_lastLogged < kIntervalMs) {
            ++m_leftOut;
            return;
        }
        m_loggedOnce = true;
        m_lastLogged = now;
        // Taken and reset in one locked step, so each suppressed report is counted in a single log
        // line. Formatting and logging happen after the lock is released and do not hold up other
        // reporters.
        leftOut = m_leftOut;
        m_leftOut = 0;
    }
    const std::string shown = FormatCode(code);
    const char* what = fault == Fault::UnknownCode ? "unknown code" : "invalid UTF-8, code";
    if (leftOut == 0)
        Log("Bad server message (%s \"%s\", %zu bytes)", what, shown.c_str(), length);
    else
        Log("Bad server message (%s \"%s\", %zu bytes); %" PRIu64
            " more since the last such line not logged",
            what, shown.c_str(), length, leftOut);
}

BadServerInputLog& GetBadServerInputLog()
{
    // Built on the first call; the language makes that initialization happen once even when
    // threads race for it.
    static BadServerInputLog log;
    return log;
}

int NoActionHandler::Handle(Fields&, ZentravoProtocol*)
{
    // Non-zero, because 0 would report a failure.
    return 1;
}

std::unique_ptr<MessageHandler> CreateServerMessageHandler(const ServerMessageRow& row,
                                                           MessageHandlers&)
{
    // Checked before the subsystems are asked, so a handler they may offer for such a row is not
    // used until its noAction flag is cleared.
    if (row.noAction)
        return std::make_unique<NoActionHandler>();
    // The subsystems are asked in turn by handler name and the first non-null answer wins, so the
    // order matters if two of them know the same name.
    if (auto handler = CreateSignInHandler(row.handler))
        return handler;
    if (auto handler = CreatePresenceHandler(row.handler))
        return handler;
    if (auto handler = CreateProcedureReplyHandler(row.handler))
        return handler;
    if (auto handler = CreateVisitorHandler(row.handler))
        return handler;
    if (auto handler = CreateChatHandler(row.handler))
        return handler;
    if (auto handler = CreatePassonHandler(row.handler))
        return handler;
    if (auto handler = CreateSupportHandler(row.handler))
        return handler;
    return nullptr;
}

int RunServerMessage(ServerMessageJob& job)
{
    if (!job.entry)
        return 1;
    MessageHandler* handler = job.entry->GetHandler();
    // Padding happens here, on the job's own fields, after the queue has counted the job's size. A
    // missing handler is tested first and leaves the fields as they were.
    if (!handler || job.entry->PrepareFields(job.fields) != 0)
        return 1;
    return handler->Handle(job.fields, job.protocol) != 0 ? 1 : 0;
}

platform::LRESULT RunQueuedServerMessage(platform::WPARAM, platform::LPARAM lParam,
                                         platform::LPARAM)
{
    // Takes ownership before anything else, so the early returns and the exception path below free
    // the job too.
    std::unique_ptr<ServerMessageJob> job(reinterpret_cast<ServerMessageJob*>(lParam));
    if (!job)
        return 0;
    // The entry belongs to the table, which outlives every job.
    const Message* entry = job->entry;
    // A message queued before its link ended and run once the session was cleared (a
    // sign-out, the link reported lost) or the next link is up would act on a session that
    // is not its own: an own status change would show a signed-out operator signed in, a
    // login reply would sign in a link that sent no login yet, a chat line or visitor record
    // would land in the next session's lists. The protocol, like the table, outlives the
    // jobs.
    if (job->protocol && !job->protocol->IsLinkLive(job->link)) {
        Log("A server message of a connection that ended is dropped (%s)",
            entry ? entry->GetCode().c_str() : "unknown code");
        return 1;
    }
    // Both catch clauses are empty on purpose: control falls through to the log line, and the
    // exception does not reach the service's caller.
    try {
        return RunServerMessage(*job);
    } catch (const std::exception&) {
    } catch (...) {
    }
    // The code is read from the entry because the handler gets the fields by non-const reference
    // and may have changed or moved them.
    LogColor(kLogRed, "HandleProtocolMessage: Warning exception thrown (%s)",
             entry ? entry->GetCode().c_str() : "");
    return 0;
}

std::uint32_t RegisterServerMessageService()
{
    const std::uint32_t hash = RegisterService(u"System/HandleMessage", RunQueuedServerMessage);
    // The disposer is installed only when registration succeeded. Its delete matches the new in
    // MessageHandlers::Dispatch, so a change to how jobs are allocated must be made in both places
    // and in RunQueuedServerMessage.
    if (hash != 0)
        SetServerMessageJobDisposer([](ServerMessageJob* job) { delete job; });
    return hash;
}

} // namespace vexlo
