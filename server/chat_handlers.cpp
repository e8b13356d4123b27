#include "server/chat_handlers.h"

#include "core/line_escape.h"
#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "server/callbacks_port.h"
#include "server/chats_port.h"
#include "server/message.h"
#include "server/rizerods_port.h"
#include "server/session_context.h"
#include "server/visitors_port.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

namespace {

constexpr const char* kOwnNetwork = "ZENTRAVO";
constexpr std::uint32_t kTitleChangedText = 35499;
// Chat groups up to this id are moderated chats.
constexpr long kLastModeratedGroup = 1023;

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

// Only a decimal id up to kLastModeratedGroup names a moderated room: an empty, negative or
// non-numeric id is none, or a visitor's chat in such a group would go to a room list instead
// of the operator's chat window.
bool IsModeratedGroup(const std::string& group)
{
    long id = 0;
    const char* const end = group.data() + group.size();
    const auto [stop, error] = std::from_chars(group.data(), end, id);
    return error == std::errc() && stop == end && id >= 0 && id <= kLastModeratedGroup;
}

// The pieces of a ";"-joined list ("$" and empty pieces skipped), the first
// kMaxGroupListIds of them.
std::vector<std::string> ListAt(const Fields& fields, std::size_t n)
{
    std::vector<std::string> pieces;
    const std::string& text = FieldAt(fields, n);
    if (text == "$")
        return pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view piece(text.data() + start, end - start);
        if (!piece.empty() && piece != "$") {
            if (pieces.size() == kMaxGroupListIds) {
                Log("A list of more than %zu ids in %s was cut.", kMaxGroupListIds,
                    FieldAt(fields, 0).c_str());
                break;
            }
            pieces.emplace_back(piece);
        }
        start = end + 1;
    }
    return pieces;
}

Props PropsByName(const RizerodsPort& store,
                  std::initializer_list<std::pair<std::string, std::string>> values)
{
    Props props;
    for (const auto& [name, value] : values)
        props[store.FindPropertyKey(name).value_or(name)] = value;
    return props;
}

// The contact ids of a member list: known colleagues by their own-network id, others as
// temporary contacts; the own user is left out. Later pieces come first.
std::vector<std::string> ResolveMembers(const std::vector<std::string>& ids,
                                        const std::string& joiningId,
                                        const std::string& joiningName,
                                        const std::string& joiningLicence)
{
    RizerodsPort& store = GetRizerodsPort();
    std::vector<std::string> members;
    for (const std::string& id : ids) {
        std::string contact = store.FindRizerodByProperty(kOwnNetwork, id, false);
        const bool own = !contact.empty() ? contact == store.GetMyId()
                                          : EqualsIgnoringAsciiCase(id, GetCurrentOperatorId());
        if (own)
            continue;
        if (contact.empty()) {
            if (!joiningId.empty() && id == joiningId)
                store.InsertRizerod(id,
                                    PropsByName(store, {{kOwnNetwork, id},
                                                        {"type", "temporary"},
                                                        {"name", joiningName},
                                                        {"licence", joiningLicence}}),
                                    false);
            else
                store.InsertRizerod(
                    id, PropsByName(store, {{kOwnNetwork, id}, {"type", "temporary"}}), false);
            contact = id;
        }
        members.push_back(contact);
    }
    // Later pieces come first.
    std::reverse(members.begin(), members.end());
    return members;
}

// "VAZO0006R": a line said in a chat.
class NewMessageHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        ChatsPort& chats = GetChatsPort();
        Chat chat;
        chat.from = chats.ResolveClientKey(TextAt(f, 1));
        chat.group = TextAt(f, 4);
        chat.name = TextAt(f, 3);
        chat.text = TextAt(f, 2);
        chat.userId = TextAt(f, 1);
        chat.protocol = kOwnNetwork;
        chat.licence = TextAt(f, 6);
        chat.time = chats.Now();
        chat.kind = FieldAt(f, 8) == "1" ? Chat::kWhisper : Chat::kOrdinary;
        if (FieldAt(f, 7) != "1")
            chats.HandleIncomingMessage(chat);
        else if (!IsModeratedGroup(chat.group))
            chats.HandleVisitorMessage(chat);
        else
            chats.ShowModeratedMessage(chat);
        return 1;
    }
};

// "VAZO0010R": a line of a visitor waiting in a moderated chat's queue.
class NewQueuedMessageHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string id = TextAt(f, 1);
        std::string text = TextAt(f, 2);
        UnescapeField(text);
        GetVisitorsPort().OnQueuedVisitorMessage(id, TextAt(f, 3));
        if (TextAt(f, 6) != GetSessionContext().GetAccountNumber())
            return 1;
        Chat chat;
        chat.from = id;
        chat.group = TextAt(f, 4);
        chat.name = TextAt(f, 3);
        chat.text = text;
        chat.userId = id;
        chat.protocol = kOwnNetwork;
        chat.licence = TextAt(f, 6);
        ChatsPort& chats = GetChatsPort();
        chat.time = chats.Now();
        chats.ShowModeratedMessage(chat);
        return 1;
    }
};

// "VAZO0012R": an offline message: time, name and text joined by "-".
class MessageLeftHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        std::vector<std::string> all;
        SplitString(FieldAt(f, 2), all, "-");
        std::vector<std::string> pieces;
        for (std::string& piece : all) {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
        }
        if (pieces.size() < 3)
            return 1;
        ChatsPort& chats = GetChatsPort();
        Chat chat;
        chat.userId = TextAt(f, 1);
        chat.from = chats.ResolveClientKey(chat.userId);
        chat.name = pieces[1];
        chat.text = pieces[2];
        UnescapeField(chat.name);
        UnescapeField(chat.text);
        chat.protocol = kOwnNetwork;
        chat.kind = Chat::kOffline;
        if (!ParseTimestamp(pieces[0], chat.time, true))
            chat.time = chats.Now();
        chats.HandleOfflineMessage(chat);
        return 1;
    }
};

// "VAZO0002R": a member joined a chat group.
class NewGroupUserHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        ChatsPort& chats = GetChatsPort();
        const std::string joining = TextAt(f, 1);
        const std::string name = TextAt(f, 2);
        const std::string group = TextAt(f, 4);
        const std::vector<std::string> members =
            ResolveMembers(ListAt(f, 16), joining, name, TextAt(f, 8));
        chats.SetConferenceRizerod(TextAt(f, 12), group);
        const std::string kind = FieldAt(f, 13);
        if (kind != "1") {
            const bool conference = kind == "2";
            const std::string title = TextAt(f, 18);
            if (conference && !title.empty())
                chats.SetConferenceName(group, title, false);
            const std::string key =
                GetRizerodsPort().FindRizerodByProperty(kOwnNetwork, joining, false);
            // Field 3 tells whether this operator's side of the chat is private.
            chats.OpenChatWithMembers(key, group, FieldAt(f, 3) == "1", conference, members);
            return 1;
        }
        VisitorsPort& visitors = GetVisitorsPort();
        // The server may spell the own login with capitals the session does not have.
        const bool byMe = IsCurrentOperatorId(joining);
        std::vector<std::string> visitorIds;
        for (const std::string& id : ListAt(f, 15)) {
            if (visitors.AddGroupVisitor(id, byMe, FieldAt(f, 17) == "1"))
                visitorIds.push_back(id);
        }
        // Later pieces come first.
        std::reverse(visitorIds.begin(), visitorIds.end());
        VisitorGroupJoin join;
        join.id = joining;
        join.nick = name;
        if (FieldAt(f, 6) != "$")
            join.customVariables = FieldAt(f, 6);
        join.authorization = TextAt(f, 7);
        if (FieldAt(f, 9) == "3")
            join.vip = true;
        else if (FieldAt(f, 9) == "2")
            join.vip = false;
        const bool changed = visitors.UpdateJoiningVisitor(join);
        if (!IsModeratedGroup(group))
            chats.OpenVisitorGroupChat(joining, group, visitorIds, members, changed);
        else
            chats.AddModeratedChatMember(group, joining);
        return 1;
    }
};

// "VAZO0016R": a member left a chat group.
class RemoveFromGroupHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        ChatsPort& chats = GetChatsPort();
        const std::string group = TextAt(f, 1);
        const std::string member = TextAt(f, 2);
        if (GetVisitorsPort().HasVisitor(member))
            chats.OnClientLeft(member, FieldAt(f, 4) == "1");
        else
            chats.OnMemberLeft(member, group);
        // A visitor who left the site first may be gone from the visitors store, so that the
        // id resolves to nothing: the room keeps the visitor's own id, which still removes it.
        if (IsModeratedGroup(group)) {
            const std::string key = chats.ResolveClientKey(member);
            chats.RemoveModeratedChatMember(group, key.empty() ? member : key);
        }
        return 1;
    }
};

// "VAZO0025R": the chat group asked for was created.
class NewGroupdHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        GetChatsPort().OnGroupCreated(TextAt(f, 1));
        return 1;
    }
};

// "VAZO0088R": one conference of the operator's.
class ConferenceHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::vector<std::string> members = ResolveMembers(ListAt(f, 2), {}, {}, {});
        GetChatsPort().OnConference(TextAt(f, 7), TextAt(f, 1), TextAt(f, 3), members, TextAt(f, 4),
                                    TextAt(f, 6));
        return 1;
    }
};

// "VAZO0096R": a conference got a new title.
class ConferenceNameHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string group = TextAt(f, 1);
        const std::string title = TextAt(f, 2);
        if (title.empty())
            return 1;
        ChatsPort& chats = GetChatsPort();
        chats.SetConferenceName(group, title, true);
        const std::string changer = TextAt(f, 3);
        if (changer.empty())
            return 1;
        const RizerodsPort& store = GetRizerodsPort();
        std::string contact = store.FindRizerodByProperty(kOwnNetwork, changer, true);
        if (contact.empty())
            contact = changer;
        const std::string name = store.GetDisplayName(contact);
        Chat chat;
        chat.from = contact;
        chat.group = group;
        chat.name = name;
        // The colleague's name and the title are outside text: isolated, neither can turn the
        // sentence around them.
        chat.text = FormatResString2(kTitleChangedText, IsolateText(name), IsolateText(title));
        chat.userId = changer;
        chat.protocol = kOwnNetwork;
        chat.time = chats.Now();
        chat.kind = Chat::kNotice;
        chats.HandleIncomingMessage(chat);
        return 1;
    }
};

// "VAZO0095R": the result of renaming a conference.
class SetConferenceNameResultHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        Log(FieldAt(f, 1) == "1" ? "Conference name changed successfully."
                                 : "Conference name change failed.");
        return 1;
    }
};

// "VAZO0098R": a conference's older lines.
class ConferenceHistoryHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        GetChatsPort().ShowConferenceTranscript(TextAt(f, 1), FieldAt(f, 2));
        return 1;
    }
};

// "VAZO0100R": the result of a command named by field 1.
class ResultHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string& command = FieldAt(f, 1);
        ChatsPort& chats = GetChatsPort();
        if (command == "VAZO0056C") {
            chats.OnPrivateChatResult(FieldAt(f, 3) == "1", TextAt(f, 2), TextAt(f, 4));
        } else if (command == "VAZO0065C") {
            chats.OpenModeratedChat(TextAt(f, 2), TextAt(f, 3));
        } else if (command == "VAZO0073C") {
            chats.OnChatSessionResult(TextAt(f, 2), TextAt(f, 3));
        } else if (command == "VAZO0074C") {
            // The number of callback requests the list brings; while they are awaited the list
            // takes no updates. A number wider than 32 bits is no count: cut down it would hold
            // the list for requests that never come, so nothing is awaited, as for no number.
            const std::string& text = FieldAt(f, 3);
            errno = 0;
            const long long count = std::strtoll(text.c_str(), nullptr, 10);
            int expected = static_cast<int>(count);
            if (errno == ERANGE || count < INT32_MIN || count > INT32_MAX) {
                Log("The callback list announced %s requests; none are awaited.", text.c_str());
                expected = 0;
            }
            GetCallbacksPort().SetExpectedCount(expected);
        }
        return 1;
    }
};

} // namespace

std::unique_ptr<MessageHandler> CreateChatHandler(std::string_view name)
{
    if (name == "NewMessageHandler")
        return std::make_unique<NewMessageHandler>();
    if (name == "NewQueuedMessageHandler")
        return std::make_unique<NewQueuedMessageHandler>();
    if (name == "MessageLeftHandler")
        return std::make_unique<MessageLeftHandler>();
    if (name == "NewGroupUserHandler")
        return std::make_unique<NewGroupUserHandler>();
    if (name == "RemoveFromGroupHandler")
        return std::make_unique<RemoveFromGroupHandler>();
    if (name == "NewGroupdHandler")
        return std::make_unique<NewGroupdHandler>();
    if (name == "ConferenceHandler")
        return std::make_unique<ConferenceHandler>();
    if (name == "ConferenceNameHandler")
        return std::make_unique<ConferenceNameHandler>();
    if (name == "SetConferenceNameResultHandler")
        return std::make_unique<SetConferenceNameResultHandler>();
    if (name == "ConferenceHistoryHandler")
        return std::make_unique<ConferenceHistoryHandler>();
    if (name == "ResultHandler")
        return std::make_unique<ResultHandler>();
    return nullptr;
}

} // namespace vexlo
