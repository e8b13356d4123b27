/*
 * Turns rows of text fields from the server into calls on the chats, callbacks and contacts ports.
 * CreateSupportHandler picks a handler by class name, and its Handle reads fields by position
 * through FieldAt, TextAt or DoubleEscapedAt, so a short row reads as if its missing fields were
 * "$". The handlers keep no state between rows and return 1 on every path. A support-chat answer
 * can take a second step: when the person is no known contact, "getRizerod" is requested and
 * ZentravoSupportHandler later builds the contact from the result and opens the chat, or tells the
 * operator why none opens.
 */
#include "server/support_handlers.h"

#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/time_helpers.h"
#include "core/url_encoding.h"
#include "server/callbacks_port.h"
#include "server/chats_port.h"
#include "server/message.h"
#include "server/presence_handlers.h"
#include "server/rizerods_port.h"

#include <string>
#include <vector>

namespace vexlo {

namespace {

// Also the property key a person's network login is stored under: the customer row writes it, and
// the contact lookup and the "getRizerod" result read by it, so these places must keep the same
// spelling.
constexpr const char* kOwnNetwork = "ZENTRAVO";
constexpr const char* kChatProtocol = "MetaRizerod";
constexpr std::uint32_t kNoSupportText = 34699;
// "The chat with customer service was not opened: the server gave no support person ..."
constexpr std::uint32_t kNoSupportPersonText = 61615;
// "The chat with customer service was not opened: the server's answer did not come ..."
constexpr std::uint32_t kSupportAnswerLostText = 61616;

// The operator asked for the support chat and waits for it: say why none opens.
void TellNoSupportChat(std::uint32_t textId)
{
    ShowMessageBoxById(textId, MB_OK, nullptr, kInformationHeadingId, true);
}

// Past the end of the row this gives the server's own mark for none, so callers need no length
// check. The reference points into the row or to the static text, and a caller that changes the
// text must copy it first.
const std::string& FieldAt(const Fields& fields, std::size_t n)
{
    static const std::string none = "$";
    return n < fields.size() ? fields[n] : none;
}

// A field as a text: "$" means none.
std::string TextAt(const Fields& fields, std::size_t n)
{
    // Only a field that is exactly "$" counts as none; a text such as "$5" is kept whole.
    const std::string& text = FieldAt(fields, n);
    return text == "$" ? std::string() : text;
}

// A field that the server escapes twice, unescaped once more; "$" means none.
std::string DoubleEscapedAt(const Fields& fields, std::size_t n)
{
    // A copy, because unescaping works in place and the row must stay as it came. The "$" test
    // follows the unescaping, so it judges the final text.
    std::string text = FieldAt(fields, n);
    UnescapeField(text);
    return text == "$" ? std::string() : text;
}

// Changes ASCII letters only: bytes of multi-byte UTF-8 characters fall outside A to Z and pass
// through untouched.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "VAZO0054R": one customer account of the support centre.
class SupportListHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        Props props;
        const std::string login = Lower(TextAt(f, 1));
        props[kOwnNetwork] = login;
        props["nick"] = TextAt(f, 2);
        const std::string& where = FieldAt(f, 3);
        const std::size_t cut = where.find(';');
        // Field 3 is "host;address": "pc7;x" gives host "pc7" and address "x". Without a semicolon
        // the whole field is the host and the address stays empty.
        const std::string host = where.substr(0, cut);
        const std::string address =
            cut == std::string::npos ? std::string() : where.substr(cut + 1);
        // Host, address and version get no entry at all when the server has none, unlike the
        // fields of the table below, which are then stored as empty texts.
        if (!host.empty() && host != "$")
            props["host"] = host;
        if (!address.empty() && address != "$")
            props["ip"] = address;
        if (FieldAt(f, 4) != "$")
            props["version"] = FieldAt(f, 4);
        const ServerStatus status = MapServerStatus(FieldAt(f, 7));
        const std::pair<const char*, std::size_t> plain[] = {
            {"ssl", 8},           {"name", 9},           {"email", 10},    {"licence", 11},
            {"licence_type", 12}, {"home_url", 13},      {"company", 14},  {"workphone", 15},
            {"chats", 17},        {"creation_time", 18}, {"end_date", 19}, {"coupon_code", 22}};
        for (const auto& [name, field] : plain)
            props[name] = TextAt(f, field);
        std::int64_t created = 0;
        // A field that does not parse as a timestamp, "$" included, leaves the date empty, so the
        // initial 0 is never shown as a day in 1970.
        props["creation_date"] = ParseTimestamp(FieldAt(f, 16), created, false)
                                     ? FormatLocalTime(created, "%Y-%m-%d")
                                     : std::string();
        props["crm_status"] = GetVerificationStatusText(FieldAt(f, 20));
        const std::string& kinds = FieldAt(f, 23);
        // The order decides when the field names both kinds: "type_com,type_cc" gives the first
        // account type. With neither, the entry is present but empty.
        if (kinds.find("type_cc") != std::string::npos)
            props["account_type"] = "ZENTRAVO Rizerod Ruzaru";
        else if (kinds.find("type_com") != std::string::npos)
            props["account_type"] = "Vexlo Pro";
        else
            props["account_type"] = "";
        std::string key = TextAt(f, 24);
        // A row without its own key in field 24 is filed under the lower-case login, so the letter
        // case of the login cannot split one customer in two.
        if (key.empty())
            key = login;
        BuddyPresence presence;
        presence.protocol = kOwnNetwork;
        presence.statusText = DoubleEscapedAt(f, 21);
        presence.code = status.code;
        presence.presence = status.presence;
        presence.rank = status.rank;
        // Set whatever status field 7 maps to; the status itself travels in code, presence and
        // rank.
        presence.offline = false;
        GetChatsPort().UpdateSupportCustomer(key, std::move(props), presence);
        return 1;
    }
};

// "VAZO0042R": the answer to a support-chat request.
class NewSupportChatHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string person = TextAt(f, 3);
        if (person.empty()) {
            ShowMessageBoxById(kNoSupportText, 0, nullptr, kInformationHeadingId, true);
            return 1;
        }
        const std::string contact =
            GetRizerodsPort().FindRizerodByProperty(kOwnNetwork, person, false);
        // A person who is already a contact needs no request: the chat opens at once and nothing
        // is inserted.
        if (!contact.empty()) {
            GetChatsPort().OpenRizerodChat(contact, kChatProtocol);
            return 1;
        }
        // The rest happens in the sink, after this method has returned. A request that is refused
        // here is reported with the same text as one that fails later.
        if (!ProcManager::GetInstance().ExecProc(nullptr, "getRizerod", new ZentravoSupportHandler,
                                                 FieldAt(f, 5)))
            TellNoSupportChat(kSupportAnswerLostText);
        return 1;
    }
};

// "VAZO0061R": one moderated or public chat.
class ModeratedChatHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        ModeratedChatTexts texts;
        texts[0] = FieldAt(f, 1);
        // Slot 1 takes the row's last field, 12, and slot 0 takes field 1; from slot 2 on, slot
        // and field numbers agree. Slots 0, 1, 3 and 4 are passed raw, so a "$" stays in them,
        // while the unescaped ones turn it into an empty text.
        texts[1] = FieldAt(f, 12);
        texts[2] = DoubleEscapedAt(f, 2);
        texts[3] = FieldAt(f, 3);
        texts[4] = FieldAt(f, 4);
        for (std::size_t field = 5; field <= 11; ++field)
            texts[field] = DoubleEscapedAt(f, field);
        GetChatsPort().AddModeratedChat(texts);
        return 1;
    }
};

// "VAZO0067R": a moderated chat ended.
class ModeratedChatEndHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        GetChatsPort().CloseModeratedChat(FieldAt(f, 2));
        return 1;
    }
};

// "VAZO0062R": a visitor's callback request.
class CallbackReqHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        std::string details;
        // The mark is tested before decoding, so details sent as "%24" are kept as a real dollar
        // sign.
        if (FieldAt(f, 13) != "$")
            details = FormatQueryText(UrlDecode(FieldAt(f, 13)));
        CallbackRequest request;
        request.id = TextAt(f, 1);
        request.type = TextAt(f, 2);
        request.skype = TextAt(f, 3);
        request.phone = TextAt(f, 4);
        request.name = TextAt(f, 5);
        request.www = TextAt(f, 6);
        request.lang = TextAt(f, 7);
        request.state = TextAt(f, 8);
        request.agentId = TextAt(f, 9);
        request.agentEmail = TextAt(f, 10);
        request.agentName = TextAt(f, 11);
        request.date = TextAt(f, 12);
        request.details = details;
        GetCallbacksPort().AddOrUpdate(request);
        return 1;
    }
};

// "VAZO0063R": a callback request changed its state.
class CallbackStatusHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        // Field 5 goes before field 4: the port's argument order differs from the row's.
        GetCallbacksPort().UpdateStatus(TextAt(f, 1), TextAt(f, 2), TextAt(f, 3), TextAt(f, 5),
                                        TextAt(f, 4));
        return 1;
    }
};

} // namespace

void ZentravoSupportHandler::OnResult(const std::string&, Dataset& dataset)
{
    // Each row is a contact id, a key and a value: a narrower result has no values.
    if (dataset.columns < 3) {
        TellNoSupportChat(kNoSupportPersonText);
        return;
    }
    Props props;
    for (int row = 0; row < dataset.rows; ++row) {
        const std::string& value = dataset.GetCell(row, 2);
        // A key that occurs twice keeps the value of its later row.
        props[dataset.GetCell(row, 1)] = value == "$" ? std::string() : value;
    }
    // Written after the loop, so that no row of the answer can replace the group or the type.
    SetPropByFieldName("ZENTRAVO Support", "group", props);
    SetPropByFieldName("temporary", "type", props);
    const std::string id = GetPropByFieldName(kOwnNetwork, props);
    // A result with no rows ends here too, since it leaves no network id.
    if (id.empty()) {
        TellNoSupportChat(kNoSupportPersonText);
        return;
    }
    // The contact is inserted before the chat opens, because the chat refers to it by this id.
    GetRizerodsPort().InsertRizerod(id, props, true);
    GetChatsPort().OpenRizerodChat(id, kChatProtocol);
}

void ZentravoSupportHandler::OnFailure(const std::string&)
{
    // The link ended before the answer, or the answer could not be read: nothing else would
    // say why no chat opens.
    TellNoSupportChat(kSupportAnswerLostText);
}

std::unique_ptr<MessageHandler> CreateSupportHandler(std::string_view name)
{
    // Names are compared exactly, letter case included, and each match makes a new handler that
    // the caller owns.
    if (name == "SupportListHandler")
        return std::make_unique<SupportListHandler>();
    if (name == "NewSupportChatHandler")
        return std::make_unique<NewSupportChatHandler>();
    if (name == "ModeratedChatHandler")
        return std::make_unique<ModeratedChatHandler>();
    if (name == "ModeratedChatEndHandler")
        return std::make_unique<ModeratedChatEndHandler>();
    if (name == "CallbackReqHandler")
        return std::make_unique<CallbackReqHandler>();
    if (name == "CallbackStatusHandler")
        return std::make_unique<CallbackStatusHandler>();
    return nullptr;
}

} // namespace vexlo
