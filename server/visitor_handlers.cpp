#include "server/visitor_handlers.h"

#include "core/line_escape.h"
#include "core/popup_handler.h"
#include "core/program_log.h"
#include "core/session_frame.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "server/chats_port.h"
#include "server/message.h"
#include "server/rizerods_port.h"
#include "server/visitors_port.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vexlo {

namespace {

constexpr std::uint32_t kTransferNoticeText = 269;       // "Visitor has been transferred to you!"
constexpr std::uint32_t kTransferFromOperatorText = 270; // "... from the operator: %1"
constexpr std::uint32_t kAcceptTitle = 35357;            // "Accept visitor"
constexpr std::uint32_t kTakeRefusedText = 61693;        // "The visitor was not given to you..."

// Field n of the message, "$" when the message is shorter.
const std::string& FieldAt(const Fields& fields, std::size_t n)
{
    static const std::string none = "$";
    return n < fields.size() ? fields[n] : none;
}

// A field as a text: "$" means none.
std::string TextAt(const Fields& fields, std::size_t n)
{
    const std::string& text = FieldAt(fields, n);
    return text == "$" ? std::string() : text;
}

// A field unescaped once more (the server escapes these texts twice); "$" means none.
std::string DoubleEscapedAt(const Fields& fields, std::size_t n)
{
    std::string text = TextAt(fields, n);
    UnescapeField(text);
    return text;
}

// A visitor's count (chats, visits, invitations, page views). A number wider than 32 bits is
// no count the visitor could have: cut down it would show another, believable number, so it
// reads as none, as a field that is no number does.
std::int32_t NumberAt(const Fields& fields, std::size_t n)
{
    const std::string& text = FieldAt(fields, n);
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        Log("A visitor's count of %s is out of range; none is shown.", text.c_str());
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The server may spell the operator's login with capitals where the session keeps it in
// lower case: a chat this operator took would otherwise read as a colleague's.
bool IsOwnId(const std::string& id)
{
    return IsCurrentOperatorId(id);
}

// A visitor id that names somebody: a missing field reads "$" (or empty).
bool NamesAVisitor(const std::string& id)
{
    return !id.empty() && id != "$";
}

// The location: 11 pieces joined by ";"; empty pieces are skipped as the tokenizer skips
// them, so a later piece takes the place of a skipped one.
std::vector<std::string> LocationPieces(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// "VAZO0007R": the full record of a visitor.
class NewCustomerHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsPort& visitors = GetVisitorsPort();
        visitors.UpdateVisitor(Record(f));
        visitors.OnInitialVisitor();
        return 1;
    }

private:
    static FullVisitorRecord Record(const Fields& f)
    {
        FullVisitorRecord r;
        r.id = FieldAt(f, 1);
        r.host = FieldAt(f, 3);
        r.page = TextAt(f, 4);
        r.referrer = FieldAt(f, 5);
        r.userAgent = FieldAt(f, 6);
        r.lastVisit = FieldAt(f, 7);
        std::int64_t time = 0;
        if (ParseTimestamp(FieldAt(f, 8), time, true))
            r.enteredTime = time;
        if (FieldAt(f, 9) != "$")
            r.chatOperator = FieldAt(f, 9);
        r.withMe = IsOwnId(FieldAt(f, 9));
        const std::string& nick = FieldAt(f, 11);
        r.nick = nick == "null" ? std::string() : nick;
        r.version = TextAt(f, 12);
        r.chats = NumberAt(f, 13);
        r.visits = NumberAt(f, 14);
        r.acceptedInvitations = NumberAt(f, 15);
        r.invitations = NumberAt(f, 16);
        r.chatGroup = TextAt(f, 17);
        r.pageViews = NumberAt(f, 18);
        if (ParseTimestamp(FieldAt(f, 19), time, true))
            r.chatStartTime = time;
        if (FieldAt(f, 21) != "$")
            r.customVariables = FieldAt(f, 21);
        r.ip = FieldAt(f, 22);
        if (FieldAt(f, 23) != "$")
            r.pageTitle = DoubleEscapedAt(f, 23);
        r.skill = FieldAt(f, 24);
        r.location = LocationPieces(FieldAt(f, 25));
        r.conferenceId = FieldAt(f, 26);
        if (FieldAt(f, 27) != "$") {
            r.preChatAnswers = FieldAt(f, 27);
            r.preChatLabels = TextAt(f, 28);
        }
        r.state = VisitorStateFromCode(FieldAt(f, 2));
        r.onChat = FieldAt(f, 2) == "VAZO1006S";
        return r;
    }
};

// "VAZO1002S" and "VAZO1005S": queued, logging into the chat. The state reaches the store
// also for an id it does not know.
class StatePopupHandler final : public MessageHandler
{
public:
    StatePopupHandler(int state, VisitorPopupKind popup) : m_state(state), m_popup(popup) {}
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsPort& visitors = GetVisitorsPort();
        visitors.SetVisitorState(m_state, FieldAt(f, 1));
        visitors.ShowVisitorPopup(FieldAt(f, 1), m_popup);
        return 1;
    }

private:
    int m_state;
    VisitorPopupKind m_popup;
};

// "VAZO1003S": a colleague (or this operator) invited the visitor.
class CustomerInvitedHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsPort& visitors = GetVisitorsPort();
        const std::string& id = FieldAt(f, 1);
        if (!visitors.HasVisitor(id) || visitors.GetVisitorState(id) == kVisitorChatting)
            return 1;
        visitors.SetVisitorChatOperator(id, FieldAt(f, 2));
        visitors.SetVisitorState(kVisitorInvited, id);
        return 1;
    }
};

// "VAZO1004S": the visitor refused the invitation.
class CustomerRefusedHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        GetVisitorsPort().SetVisitorState(kVisitorRefused, FieldAt(f, 1));
        return 1;
    }
};

// "VAZO1006S": the visitor is on chat, with this operator or a colleague.
class CustomerOnChatHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsPort& visitors = GetVisitorsPort();
        const std::string& id = FieldAt(f, 1);
        // A chat of nobody: its window would take the chat group over from the visitor who
        // is on chat there, and the group's lines would go to a window nobody sees.
        if (!NamesAVisitor(id)) {
            Log("A visitor's chat notice without a visitor id was ignored.");
            return 1;
        }
        const std::string nick = DoubleEscapedAt(f, 2);
        const std::string& chatOperator = FieldAt(f, 3);
        const std::string group = TextAt(f, 6);
        VisitorOnChat onChat;
        onChat.id = id;
        onChat.nick = nick;
        onChat.chatOperator = chatOperator;
        onChat.version = TextAt(f, 5);
        onChat.group = group;
        onChat.language = TextAt(f, 7);
        onChat.countNextChat = FieldAt(f, 8) == "1";
        if (FieldAt(f, 9) != "$") {
            onChat.preChatAnswers = FieldAt(f, 9);
            onChat.preChatLabels = TextAt(f, 11);
        }
        onChat.conferenceId = FieldAt(f, 10);
        // The server may say it again (after a reconnect of its own, or under load): the
        // chat is already this operator's and its window is on that group. Taken once more,
        // it would ring the incoming chat again and count the chat a second time at the
        // visitor's next line.
        if (IsOwnId(chatOperator) && visitors.IsOnChatWithMe(id) &&
            GetChatsPort().HasVisitorGroupChat(id, group)) {
            Log("The visitor %s was announced again on the chat this operator has.", id.c_str());
            return 1;
        }
        std::string previous;
        visitors.UpdateVisitorOnChat(onChat, &previous);

        int state = kVisitorBusy;
        if (IsOwnId(chatOperator)) {
            ChatsPort& chats = GetChatsPort();
            if (visitors.GetVisitorState(id) == kVisitorBusy) {
                Log("Info: Visitor transfered.");
                std::string name;
                if (!previous.empty()) {
                    const RizerodsPort& contacts = GetRizerodsPort();
                    name = contacts.GetDisplayName(
                        contacts.FindRizerodByProperty("ZENTRAVO", previous, false));
                }
                const std::string notice =
                    name.empty() ? LoadResString(kTransferNoticeText)
                                 : FormatResString(kTransferFromOperatorText, IsolateText(name));
                Chat chat;
                chat.from = id;
                chat.userId = id;
                chat.group = group;
                chat.name = nick;
                chat.text = notice;
                chat.protocol = "ZENTRAVO";
                chat.time = chats.Now();
                chat.kind = Chat::kNotice;
                chats.HandleVisitorMessage(chat);
            } else {
                chats.OpenVisitorGroupChat(id, group, {id}, {}, true);
            }
            visitors.ShowVisitorPopup(id, VisitorPopupKind::kIncomingChat);
            state = kVisitorChatting;
        } else {
            visitors.CloseVisitorPopup(id);
        }
        visitors.SetVisitorState(state, id);
        return 1;
    }
};

// "VAZO1007S": the visitor's chat closed.
class CustomerClosedHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsPort& visitors = GetVisitorsPort();
        visitors.OnVisitorChatClosed(FieldAt(f, 1));
        visitors.SetVisitorState(kVisitorClosed, FieldAt(f, 1));
        return 1;
    }
};

// "VAZO1009S": the visitor left the site.
class CustomerLeftHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        GetVisitorsPort().RemoveVisitor(FieldAt(f, 1));
        return 1;
    }
};

// "VAZO1010S": the visitor opened another page.
class CustomerChangedPageHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorPageChange change;
        change.id = FieldAt(f, 1);
        change.page = TextAt(f, 2);
        change.enteredTime = Now();
        if (FieldAt(f, 4) != "$")
            change.customVariables = FieldAt(f, 4);
        if (FieldAt(f, 5) != "$")
            change.detailText = DoubleEscapedAt(f, 5);
        change.skill = TextAt(f, 6);
        GetVisitorsPort().ChangeVisitorPage(change);
        return 1;
    }
};

// "VAZO0068R": a chat partner's state; "VAZO1011S" is a visitor leaving its chat.
class ClientStateChangedHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        if (FieldAt(f, 2) == "VAZO1011S")
            GetChatsPort().OnClientLeft(FieldAt(f, 1), false);
        return 1;
    }
};

// "VAZO0071R": the number of visitors the initial list brings.
class OnlineVisitorsCount final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string& text = FieldAt(f, 1);
        char* end = nullptr;
        errno = 0;
        const long long count = std::strtoll(text.c_str(), &end, 10);
        // A number wider than 32 bits is no count: cut down it would hold the lists for
        // visitors that never come.
        const bool outOfRange = errno == ERANGE || count < INT32_MIN || count > INT32_MAX;
        if (outOfRange)
            Log("The initial visitor list announced %s visitors; none are awaited.", text.c_str());
        GetVisitorsPort().SetExpectedVisitors(
            text == "$" || end == text.c_str() || outOfRange ? -1 : static_cast<int>(count));
        return 1;
    }
};

// The visitors this operator asked to take and whose result has not come yet. Only the
// operator's own presses put a visitor here, so a result for anyone else (a stray one, or a
// flood of them) adds nothing.
std::set<std::string>& TakesAsked()
{
    static std::set<std::string> asked;
    return asked;
}

// "VAZO0080R": the result of taking a queued visitor.
class TakeVisitorHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const bool asked = TakesAsked().erase(FieldAt(f, 1)) > 0;
        if (FieldAt(f, 2) == "1") {
            GetChatsPort().ActivateChat(FieldAt(f, 1));
        } else if (!asked) {
            // Nobody here waits for that visitor: a notice for each such result would pile up
            // popups the operator never asked for.
            Log("A refused take of a visitor this operator did not ask for was ignored.");
        } else {
            // The operator pressed "Accept" and waits for the chat: no chat comes.
            Log("Taking the visitor %s was refused (%s).", FieldAt(f, 1).c_str(),
                FieldAt(f, 2).c_str());
            ShowSessionInfoPopup(std::make_unique<PopupHandler>(), LoadResString(kTakeRefusedText),
                                 LoadResString(kAcceptTitle));
        }
        return 1;
    }
};

// "VAZO0011R": a colleague transferred a visitor's chat with its transcript.
class VisitorTransferHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        // A transcript of nobody would open a chat window for nobody.
        if (!NamesAVisitor(FieldAt(f, 1))) {
            Log("A handed-over chat transcript without a visitor id was ignored.");
            return 1;
        }
        GetChatsPort().ShowVisitorTranscript(FieldAt(f, 1), FieldAt(f, 2));
        return 1;
    }
};

} // namespace

void NoteTakeAsked(const std::string& visitorId)
{
    TakesAsked().insert(visitorId);
}

void ForgetTakesAsked()
{
    TakesAsked().clear();
}

std::unique_ptr<MessageHandler> CreateVisitorHandler(std::string_view name)
{
    if (name == "NewCustomerHandler")
        return std::make_unique<NewCustomerHandler>();
    if (name == "CustomerQueuedHandler")
        return std::make_unique<StatePopupHandler>(kVisitorQueued, VisitorPopupKind::kQueued);
    if (name == "CustomerLoggingHandler")
        return std::make_unique<StatePopupHandler>(kVisitorLogging, VisitorPopupKind::kLogging);
    if (name == "CustomerInvitedHandler")
        return std::make_unique<CustomerInvitedHandler>();
    if (name == "CustomerRefusedHandler")
        return std::make_unique<CustomerRefusedHandler>();
    if (name == "CustomerOnChatHandler")
        return std::make_unique<CustomerOnChatHandler>();
    if (name == "CustomerClosedHandler")
        return std::make_unique<CustomerClosedHandler>();
    if (name == "CustomerLeftHandler")
        return std::make_unique<CustomerLeftHandler>();
    if (name == "CustomerChangedPageHandler")
        return std::make_unique<CustomerChangedPageHandler>();
    if (name == "ClientStateChangedHandler")
        return std::make_unique<ClientStateChangedHandler>();
    if (name == "OnlineVisitorsCount")
        return std::make_unique<OnlineVisitorsCount>();
    if (name == "TakeVisitorHandler")
        return std::make_unique<TakeVisitorHandler>();
    if (name == "VisitorTransferHandler")
        return std::make_unique<VisitorTransferHandler>();
    return nullptr;
}

} // namespace vexlo
