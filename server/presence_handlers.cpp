/*
 * Turns presence messages from the server into contact properties and status notices. The handlers
 * read their values from fixed field positions, and those that carry connection details merge them
 * into the buddy's contact first. MapServerStatus turns a code into a table row, and
 * PublishBuddyStatus passes the result to the main-thread services, with extra work when the buddy
 * is the own operator. A sign-out also ends the file offers still waiting for that operator.
 */
#include "server/presence_handlers.h"

#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/service_registry.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "server/message.h"
#include "server/proc_manager.h"
#include "server/rizerods_port.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"
#include "server/zentravo_plugin.h"

#include <filesystem>
#include <vector>

namespace vexlo {

namespace {

// MapServerStatus uses the code as the row index, so row n must hold code n. A new row also needs
// the upper limit of 5 there raised.
constexpr ServerStatus kStatuses[] = {
    {0, kStatusOnline, 2},      {1, kStatusAway, 1},        {2, kStatusOffline, 0},
    {3, kStatusFreeForChat, 3}, {4, kStatusFreeForCall, 4}, {5, kStatusInvisible, 0},
};

// The text of a field that is shown as it is: unescaped once more (the server escapes
// these twice), "$" meaning none.
std::string StatusText(std::string text)
{
    UnescapeField(text);
    return text == "$" ? std::string() : text;
}

// "host;address" of a presence message into "host" and "ip" (pieces that are empty or "$"
// are left out).
void AddHostAndAddress(std::string_view text, Props& props)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (!pieces.empty() && pieces[0] != "$")
        SetPropByFieldName(pieces[0], "host", props);
    if (pieces.size() > 1 && pieces[1] != "$")
        SetPropByFieldName(pieces[1], "ip", props);
}

// Finds the contact that belongs to the login and merges into it. A login without a contact is
// ignored: none is created here.
void MergeIntoBuddy(const std::string& buddyId, const Props& props)
{
    if (props.empty())
        return;
    RizerodsPort& store = GetRizerodsPort();
    const std::string id = store.FindRizerodByProperty("ZENTRAVO", buddyId, false);
    if (!id.empty())
        store.MergeRizerodProps(id, props);
}

// "VAZO0046R": the answer to a status subscription (buddy, code, account, host;address).
class NotifyHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        Props props;
        if (fields[3] != "$")
            SetPropByFieldName(fields[3], "licence", props);
        // The host field is optional: with only four fields an empty text is passed and neither
        // "host" nor "ip" is set.
        AddHostAndAddress(fields.size() > 4 ? fields[4] : std::string(), props);
        MergeIntoBuddy(fields[1], props);
        const ServerStatus status = MapServerStatus(fields[2]);
        PublishBuddyStatus(status.presence, fields[1], status.code, status.rank, {});
        // Counted for every answer handled, including one for a login that has no contact.
        GetRizerodsPort().CountStatusAnswer();
        return 1;
    }
};

// "VAZO0009R": a status change (buddy, -, code, status text).
class UpdateOperatorHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        const std::string text = StatusText(fields[4]);
        const ServerStatus status = MapServerStatus(fields[3]);
        PublishBuddyStatus(status.presence, fields[1], status.code, status.rank, text);
        return 1;
    }
};

// "VAZO0014R": an operator signed in.
class NewOtherOperatorHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        const std::string text = StatusText(fields[12]);
        Props props;
        // "$" means the account of the current session.
        SetPropByFieldName(fields[11] == "$" ? GetSessionContext().GetAccountNumber() : fields[11],
                           "licence", props);
        SetPropByFieldName(fields[8], "ssl", props);
        if (fields[4] != "$")
            SetPropByFieldName(fields[4], "version", props);
        AddHostAndAddress(fields[3], props);
        // Must come before the publishing: for codes 2 and 5 PublishBuddyStatus sets "ssl" back to
        // "0", and a later merge would overwrite that with the value from field 8.
        MergeIntoBuddy(fields[1], props);
        const ServerStatus status = MapServerStatus(fields[7]);
        PublishBuddyStatus(status.presence, fields[1], status.code, status.rank, text);
        return 1;
    }
};

constexpr std::uint32_t kOfferLeftUnansweredText = 61669;

// "VAZO0005R": an operator signed out.
class OperatorLogoutHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        // No code is read from this message, so the values of the offline row of kStatuses are
        // written out: code 2, rank 0.
        PublishBuddyStatus(kStatusOffline, fields[1], 2, 0, {});
        // A file offered to them can no longer be answered: without this the sender would
        // wait until they pressed Stop.
        const std::vector<std::string> offered =
            OperatorTransfers::Instance().StopOffersTo(fields[1]);
        if (offered.empty())
            return 1;
        RizerodsPort& store = GetRizerodsPort();
        const std::string contact = store.FindRizerodByProperty("ZENTRAVO", fields[1], false);
        std::string name =
            contact.empty() ? std::string() : store.GetRizerodProperty(contact, "name");
        // The login stands in when there is no contact, or when its name is empty or "$".
        if (name.empty() || name == "$")
            name = fields[1];
        // One message for each stopped offer, showing only the last part of the path:
        // "docs/plan.pdf" appears as "plan.pdf".
        for (const std::string& path : offered)
            ShowMessageBox(
                FormatResString2(kOfferLeftUnansweredText, IsolateText(name),
                                 IsolateText(std::filesystem::path(path).filename().string())),
                MB_OK, nullptr);
        return 1;
    }
};

} // namespace

// Reads the leading number and returns its row: " 3x" gives row 3. Text without digits, a negative
// number or one above 5 gives row 0, online.
ServerStatus MapServerStatus(std::string_view code)
{
    // As the server's numbers are read: optional blanks and sign, then the leading digits.
    std::size_t i = 0;
    while (i < code.size() && (code[i] == ' ' || code[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < code.size() && (code[i] == '+' || code[i] == '-'))
        negative = code[i++] == '-';
    long long value = 0;
    bool digits = false;
    // The limit on value prevents overflow on long input: "123456" stops at 123, which is already
    // out of range.
    for (; i < code.size() && code[i] >= '0' && code[i] <= '9' && value < 100; ++i) {
        value = value * 10 + (code[i] - '0');
        digits = true;
    }
    if (!digits || negative || value > 5)
        return kStatuses[0];
    return kStatuses[value];
}

void PublishBuddyStatus(int presence, const std::string& buddyId, int code, int rank,
                        const std::string& text)
{
    SessionContext& session = GetSessionContext();
    // The server may spell the own login with capitals the session does not have: the own
    // status would otherwise stay as it was while the own contact's row shows the new one.
    if (IsCurrentOperatorId(buddyId)) {
        session.UpdateStatus(presence);
        ProtocolStatusRecord own{sizeof(ProtocolStatusRecord), kZentravoProtocolName,
                                 static_cast<std::int32_t>(presence)};
        InvokeServiceOnMainThread(u"SetProtocolStatus", reinterpret_cast<platform::LPARAM>(&own),
                                  reinterpret_cast<platform::LPARAM>(kZentravoProtocolName));
    }
    // The own login continues through here too, so its buddy row is updated along with the session
    // status.
    RizerodsPort& store = GetRizerodsPort();
    const std::u16string buddy = platform::Utf8ToUtf16(buddyId);
    std::u16string statusText = platform::Utf8ToUtf16(text);
    const std::u16string host = platform::Utf8ToUtf16(store.GetRizerodProperty(buddyId, "host"));
    const std::string contact = store.FindRizerodByProperty("ZENTRAVO", buddyId, false);
    // Contacts of type "support" are published without a status text, whatever the server sent.
    if (!contact.empty() && store.GetRizerodProperty(contact, "type") == "support")
        statusText.clear();
    // Codes 2 (offline) and 5 (invisible) both count as not connected, so the stored "ssl" value
    // is reset. This needs a known contact.
    if ((code == 2 || code == 5) && !contact.empty()) {
        Props props;
        if (SetPropByFieldName("0", "ssl", props))
            store.MergeRizerodProps(contact, props);
    }
    // Filled by position, so the order must match the struct. It holds pointers into buddy,
    // statusText and host, which therefore have to stay alive and unchanged during the call.
    BuddyStatusRecord record{
        sizeof(BuddyStatusRecord), kZentravoProtocolName, buddy.c_str(), code, presence, rank,
        statusText.c_str(),        host.c_str()};
    InvokeServiceOnMainThread(u"SetBuddyStatus", reinterpret_cast<platform::LPARAM>(&record),
                              reinterpret_cast<platform::LPARAM>(kZentravoProtocolName));
}

// Names are compared as exact text, so renaming a class does not change the name it is created by.
// An unknown name gives null, which the caller has to check.
std::unique_ptr<MessageHandler> CreatePresenceHandler(std::string_view name)
{
    if (name == "NotifyHandler")
        return std::make_unique<NotifyHandler>();
    if (name == "UpdateOperatorHandler")
        return std::make_unique<UpdateOperatorHandler>();
    if (name == "NewOtherOperatorHandler")
        return std::make_unique<NewOtherOperatorHandler>();
    if (name == "OperatorLogoutHandler")
        return std::make_unique<OperatorLogoutHandler>();
    return nullptr;
}

} // namespace vexlo
