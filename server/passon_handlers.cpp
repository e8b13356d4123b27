#include "server/passon_handlers.h"

#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/popup_handler.h"
#include "core/program_log.h"
#include "core/session_frame.h"
#include "core/text_helpers.h"
#include "core/settings/operator_store.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "server/chats_port.h"
#include "server/commands.h"
#include "server/preferences_port.h"
#include "server/proc_manager.h"
#include "server/rights_port.h"
#include "server/rizerods_port.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"
#include "server/transfer_questions.h"
#include "server/visitors_port.h"
#include "server/zentravo_protocol.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

constexpr const char* kOwnNetwork = "ZENTRAVO";
constexpr const char* kAccountRelay = "VAZO0003P";
constexpr const char* kUserRelay = "VAZO0001P";

constexpr std::uint32_t kSendFailedText = 32923;
constexpr std::uint32_t kSendRefusedText = 32924;
constexpr std::uint32_t kNotInContactsText = 34172;
constexpr std::uint32_t kUnidentifiedErrorText = 34173;
constexpr std::uint32_t kVisitorTransferTitle = 35482;
constexpr std::uint32_t kVisitorTransferRefusedText = 35486;
constexpr std::uint32_t kVisitorTransferNotSentText = 61647;
constexpr std::uint32_t kCallTransferTitle = 35488;
constexpr std::uint32_t kCallTransferRefusedText = 35491;
// "%1 offered you the file %2, but the offer gave no size that can be read. ..."
constexpr std::uint32_t kUnreadableOfferText = 61609;

RelayHooks& Hooks()
{
    static RelayHooks hooks;
    return hooks;
}

const std::string& FieldAt(const Fields& fields, std::size_t n)
{
    static const std::string none;
    return n < fields.size() ? fields[n] : none;
}

// A field as a text: "$" means none.
std::string TextAt(const Fields& fields, std::size_t n)
{
    const std::string& text = FieldAt(fields, n);
    return text == "$" ? std::string() : text;
}

// Where nested value 1 sits: after the code, which follows the nested text.
std::size_t FirstValue(const Fields& fields)
{
    return FieldAt(fields, 0) == kAccountRelay ? 3 : 4;
}

// Nested value k (from 1) of a user or group relay.
std::string UserValue(const Fields& fields, std::size_t k)
{
    return TextAt(fields, 3 + k);
}

// Nested value k of a command that comes in either layout.
std::string Value(const Fields& fields, std::size_t k)
{
    return TextAt(fields, FirstValue(fields) - 1 + k);
}

std::string Unescaped(std::string text)
{
    UnescapeField(text);
    return text;
}

// Whether the relay came from that login. The server names the sender of a user relay
// alone (its second field); a login a colleague writes into the command is only a claim.
bool RelayedFrom(const Fields& fields, const std::string& login)
{
    const std::string sender = TextAt(fields, 1);
    return FieldAt(fields, 0) == kUserRelay && !sender.empty() && !login.empty() &&
           EqualsIgnoringAsciiCase(sender, login);
}

// A decimal number of a relayed command that must fit 32 bits. Not a number reads 0, as the C
// library reads it; a wider number is none: cut to 32 bits it would read as another, valid value.
std::optional<std::int32_t> ToInt32(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// A calendar event's id in a notice: the decimal of the id, or of the id taken as a signed
// 32-bit number (as this program sends ids above 2147483647). None for anything else: a wider
// number cut to 32 bits would name another event.
std::optional<std::int32_t> ToEventId(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value < INT32_MIN || value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// The answer code of a file offer; a number wider than 32 bits is no known answer, never one
// cut down to an acceptance.
int ToAnswerCode(const std::string& text)
{
    const std::optional<std::int32_t> code = ToInt32(text);
    if (!code)
        Log("The file answer code %s is out of range.", text.c_str());
    return code.value_or(-1);
}

// The name shown for a colleague known by contact id.
std::string ContactName(const std::string& rizerodId)
{
    return GetRizerodsPort().GetDisplayName(rizerodId);
}

// "ZTOP0001C": an invitation of a kind this program never sends; read and ignored.
class InviteQuestionHandler final : public MessageHandler
{
public:
    int Handle(Fields&, ZentravoProtocol*) override { return 1; }
};

// "ZTOP0001R": the answer of an operator invited to a conference.
class AckInviteHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const bool accepted = UserValue(f, 1) == "1";
        const std::string group = UserValue(f, 2);
        const std::string invited = Unescaped(UserValue(f, 3));
        // The answer names the invited colleague: an acceptance attaches that login to the
        // conference and a refusal is shown in that colleague's name. Only the colleague
        // answers for themselves, on their own login: another's word would pull anybody (or
        // a ";" list of logins) into the operator's conference.
        if (!RelayedFrom(f, invited)) {
            Log("A conference invitation answer in the name of %s relayed from %s is ignored.",
                invited.c_str(), TextAt(f, 1).c_str());
            return 1;
        }
        // The server's name of the sender, not the colleague's spelling of it.
        const std::string sender = TextAt(f, 1);
        RizerodsPort& store = GetRizerodsPort();
        const std::string contact = store.FindRizerodByProperty(kOwnNetwork, sender, false);
        const std::string name = contact.empty() ? sender : store.GetDisplayName(contact);
        GetChatsPort().OnInviteAnswer(sender, group, accepted, name);
        return 1;
    }
};

// "ZTOP0003S": a member of a chat started or stopped typing.
class IsTypingHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        std::string id = UserValue(f, 1);
        std::string flag = UserValue(f, 2);
        if (f.size() == 9) {
            id = UserValue(f, 4);
            flag = UserValue(f, 5);
        }
        id = Unescaped(id);
        if (id.empty())
            return 1;
        const bool typing = flag == "1";
        const std::string group = TextAt(f, 1);
        ChatsPort& chats = GetChatsPort();
        if (GetVisitorsPort().HasVisitor(id)) {
            chats.OnVisitorTyping(id, group, typing);
            return 1;
        }
        const std::string contact = GetRizerodsPort().FindRizerodByProperty(kOwnNetwork, id, false);
        if (!contact.empty())
            chats.OnMemberTyping(contact, group, kOwnNetwork, typing);
        return 1;
    }
};

// "ZTOP0009C" (account relay): a server-kept document changed.
class UpdateXmlHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string sender = TextAt(f, 3);
        const std::string document = TextAt(f, 4);
        if (sender == GetCurrentOperatorId())
            return 1;
        RizerodsPort& store = GetRizerodsPort();
        const std::string contact = store.FindRizerodByProperty(kOwnNetwork, sender, false);
        if (contact.empty())
            Log("Failed to import %s (%s not on list)", document.c_str(), sender.c_str());
        else if (store.IsOfflineOn(kOwnNetwork, contact))
            Log("Failed to import %s (%s is offline)", document.c_str(), contact.c_str());
        return 1;
    }
};

// The size in a colleague's file offer: decimal digits that fit 64 bits. A sign, anything
// after the digits, or more than fits is no size: the receiving end would otherwise wait for
// a file of a size nobody sends, or refuse it without a word after the operator accepted.
std::optional<std::int64_t> OfferedSize(const std::string& text)
{
    std::int64_t size = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, size);
    if (text.empty() || text.front() == '-' || error != std::errc() || stop != end)
        return std::nullopt;
    return size;
}

// "ZTOP0010C": a colleague offers a file.
class SendFileQuestionHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string sender = UserValue(f, 1);
        const std::string transferId = UserValue(f, 2);
        const std::string fileName = Unescaped(UserValue(f, 3));
        const std::string sizeText = UserValue(f, 4);
        const std::optional<std::int64_t> size = OfferedSize(sizeText);
        // The offer names who sends the file, and the operator's answer and trust go to that
        // name: a colleague may not offer a file in another colleague's name.
        if (!RelayedFrom(f, sender)) {
            Log("A file offer in the name of %s relayed from %s is ignored.", sender.c_str(),
                TextAt(f, 1).c_str());
            return 1;
        }
        // A transfer of this program already runs, or waits, under that id: any answer,
        // stop or failure that names the id could reach that transfer instead of this one.
        // The colleague hears no at once; the operator is asked nothing about it.
        if (!transferId.empty() && OperatorTransfers::Instance().IsIdInUse(transferId)) {
            // A file of that id is being received from this colleague: they repeated the
            // offer, and their end knows the id by that one transfer, so a "no" would end the
            // very send it came from. The repeat goes unanswered. Another colleague's offer
            // under the id is refused like any other: theirs would otherwise wait for ever.
            if (OperatorTransfers::Instance().IsReceivingFrom(transferId, sender)) {
                Log("The file offer %s of %s is ignored: a file under that id is being received.",
                    transferId.c_str(), sender.c_str());
                return 1;
            }
            Log("The file offer %s of %s is refused: a transfer under that id is running.",
                transferId.c_str(), sender.c_str());
            if (!sender.empty() &&
                !SendServerCommand(CmdSendFileAnswer(sender, fileName, transferId, 0)))
                Log("The refusal of the file offer %s was not sent: the link is down.",
                    transferId.c_str());
            return 1;
        }
        if (!size) {
            Log("The file offer %s of %s gives no size that can be read: %s", transferId.c_str(),
                sender.c_str(), sizeText.c_str());
            if (sender.empty() || transferId.empty())
                return 1;
            // The colleague's end waits for the answer: it ends rather than waits for ever.
            if (!SendServerCommand(CmdSendFileAnswer(sender, fileName, transferId, 0)))
                Log("The refusal of the file offer %s was not sent: the link is down.",
                    transferId.c_str());
            // The box waits for the operator while the link goes on delivering: a colleague's
            // program sending such offers one after another would otherwise stack a box for
            // each. While one is open, the others are refused with a line in the log.
            static bool telling = false;
            if (telling) {
                Log("The refusal of the file offer %s is not shown: the operator reads another.",
                    transferId.c_str());
                return 1;
            }
            telling = true;
            ShowMessageBox(
                FormatResString2(kUnreadableOfferText, IsolateText(sender), IsolateText(fileName)),
                MB_OK, nullptr);
            telling = false;
            return 1;
        }
        if (Hooks().incomingFile)
            Hooks().incomingFile(sender, fileName, *size, transferId);
        else
            Log("A file offer of %s could not be shown.", sender.c_str());
        return 1;
    }
};

// "ZTOP0011C": the answer to a file this operator offered.
class SendFileAnswerHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string transferId = UserValue(f, 3);
        // A file offered to one colleague is answered by that colleague alone: another's
        // refusal would end it, or tell the operator of a refusal that never was.
        const std::shared_ptr<TransferHandler> offer =
            transferId.empty() ? nullptr : OperatorTransfers::Instance().Find(transferId, false);
        if (offer && !offer->GetPeer().empty() && !RelayedFrom(f, offer->GetPeer())) {
            Log("An answer to the file offer %s made to %s, relayed from %s, is ignored.",
                transferId.c_str(), offer->GetPeer().c_str(), TextAt(f, 1).c_str());
            return 1;
        }
        // Each box waits for the operator while the link goes on delivering: an answer
        // repeated, or one to an offer this operator never made or that was answered
        // already, would stack a box per line for nothing that waits. Only the first answer
        // to an offer still waiting is told.
        if (!offer || offer->IsEndedByPeer()) {
            Log("An answer to the file offer %s, which waits for none, is ignored.",
                transferId.c_str());
            return 1;
        }
        const std::string text = SendFileAnswerText(Unescaped(UserValue(f, 1)), UserValue(f, 2));
        // Anything but an acceptance ends the sending transfer that waits for the colleague.
        if (ToAnswerCode(UserValue(f, 2)) != 1)
            OperatorTransfers::Instance().StopSending(transferId);
        if (!text.empty())
            ShowMessageBox(text, 0, nullptr);
        return 1;
    }
};

std::uint32_t SenderKind(const Fields& f)
{
    const std::string& code = FieldAt(f, 0);
    return code == kAccountRelay ? 2 : code == "VAZO0002P" ? 1 : 0;
}

// "ZTOP0015C": a command for one of this program's plug-ins.
class PluginCommandHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string sender = Value(f, 1);
        const std::string plugin = Value(f, 2);
        // A user relay names who sent it: the plug-in must not take a colleague's command as
        // another's, nor the failure go to someone who sent nothing.
        if (FieldAt(f, 0) == kUserRelay && !RelayedFrom(f, sender)) {
            Log("A plug-in command in the name of %s relayed from %s is ignored.", sender.c_str(),
                TextAt(f, 1).c_str());
            return 1;
        }
        // The number names the command to the plug-in and comes back in a failure: one wider
        // than 32 bits, cut down, would name another command.
        const std::optional<std::int32_t> read = ToInt32(Value(f, 3));
        if (!read) {
            Log("A plug-in command numbered %s is ignored: the number is out of range.",
                Value(f, 3).c_str());
            return 1;
        }
        const std::int32_t number = *read;
        const std::u16string senderText = platform::Utf8ToUtf16(sender);
        const std::u16string textA = platform::Utf8ToUtf16(Value(f, 5));
        const std::u16string textB = platform::Utf8ToUtf16(Value(f, 4));
        RelayedPluginCommandRecord record{sizeof(RelayedPluginCommandRecord),
                                          SenderKind(f),
                                          senderText.c_str(),
                                          textA.c_str(),
                                          number,
                                          textB.c_str()};
        std::int32_t failure = 2;
        if (Plugin* target = plugin.empty()
                                 ? nullptr
                                 : GetPluginManager().FindPlugin(platform::Utf8ToUtf16(plugin))) {
            if (target->SendCommand(u"OnCommand", 1, reinterpret_cast<std::uintptr_t>(&record)) ==
                0)
                return 1;
            failure = 1;
        }
        if (!sender.empty())
            SendServerCommand(
                CmdPluginCommandFailure(sender, GetCurrentOperatorId(), plugin, number, failure));
        return 1;
    }
};

// "ZTOP0016C": a command one of this program's plug-ins sent was not carried out.
class PluginCommandFailureHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string plugin = UserValue(f, 2);
        Plugin* target =
            plugin.empty() ? nullptr : GetPluginManager().FindPlugin(platform::Utf8ToUtf16(plugin));
        if (!target)
            return 1;
        // A failure goes back to the command's sender alone, relayed to this operator, and the
        // server names who relayed it: a colleague must not report a failure in another's
        // name, neither on their own login nor to a whole group or the account, whose relays
        // name no sender.
        const std::string sender = UserValue(f, 1);
        if (!RelayedFrom(f, sender)) {
            Log("A plug-in command failure in the name of %s relayed from %s is ignored.",
                sender.c_str(), TextAt(f, 1).c_str());
            return 1;
        }
        // The number names the plug-in's own command and the code says why it failed; cut
        // to 32 bits either would speak of another command or another cause.
        const std::optional<std::int32_t> number = ToInt32(UserValue(f, 3));
        const std::optional<std::int32_t> failure = ToInt32(UserValue(f, 4));
        if (!number || !failure) {
            Log("A failure of the plug-in command numbered %s (code %s) is ignored: a number is "
                "out of range.",
                UserValue(f, 3).c_str(), UserValue(f, 4).c_str());
            return 1;
        }
        const std::u16string senderText = platform::Utf8ToUtf16(sender);
        RelayedPluginFailureRecord record{sizeof(RelayedPluginFailureRecord), senderText.c_str(),
                                          *number, *failure};
        target->SendCommand(u"OnCommand", 0, reinterpret_cast<std::uintptr_t>(&record));
        return 1;
    }
};

// "getRizerod": a colleague changed a shared contact; its rows replace what the store holds.
class RizerodHandler final : public IDataSink
{
public:
    explicit RizerodHandler(std::string id) : m_id(std::move(id)) {}

    void OnResult(const std::string&, Dataset& dataset) override
    {
        RizerodsPort& store = GetRizerodsPort();
        for (int row = 0; row < dataset.rows; ++row)
            store.ApplyPropertyRow(dataset.GetCell(row, 0), dataset.GetCell(row, 1),
                                   dataset.GetCell(row, 2), true, true);
        if (store.GetPendingAdds() == 0)
            store.RefreshLists();
        store.UpdateOnlineCountCaption();
        // A colleague who moves this operator to another role changes the own "acl": the
        // rights follow now rather than at the next sign-in.
        if (!m_id.empty() && m_id == store.GetMyId())
            GetRightsPort().OnOwnContactChanged();
    }

private:
    std::string m_id;
};

// "ZTOP0018C": a shared object of the account changed, or the own private data.
class ObjectNotifyHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string objectId = Value(f, 2);
        const std::string kind = Value(f, 3);
        const std::string action = Value(f, 4);
        const std::string value = Value(f, 5);
        RizerodsPort& store = GetRizerodsPort();
        if (kind == "rizerod") {
            if (action == "update" && !objectId.empty()) {
                ProcManager::GetInstance().ExecProc(nullptr, "getRizerod",
                                                    new RizerodHandler(objectId), objectId);
            } else if (action == "delete") {
                const std::optional<std::string> type = store.FindPropertyKey("type");
                if (type && store.HasRizerod(objectId)) {
                    store.MergeRizerodProps(objectId, Props{{*type, "temporary"}});
                    store.RefreshLists();
                }
            } else if (action == "update_private") {
                GetPreferencesPort().OnUpdatePrivateNotice(objectId);
            }
        } else if (kind == "property") {
            if (action == "new" || action == "update" || action == "delete")
                store.LoadDictionary(false);
        } else if (kind == "roles") {
            GetRightsPort().OnRolesNotice(action, value.empty() ? "$" : value);
        } else if (kind == "calendar") {
            if (action == "update" && objectId.empty()) {
                if (!value.empty()) {
                    if (Hooks().calendarUpdated)
                        Hooks().calendarUpdated(value);
                    else
                        Log("Calendar event %s changed.", value.c_str());
                }
            } else if (action == "delete") {
                const std::optional<std::int32_t> id = ToEventId(value);
                if (!id)
                    Log("A calendar delete notice for the event \"%s\" is ignored: no event has "
                        "that id.",
                        value.c_str());
                else if (Hooks().calendarDeleted)
                    Hooks().calendarDeleted(*id);
                else
                    Log("Calendar event %s deleted.", value.c_str());
            }
        }
        return 1;
    }
};

// "ZTOP0021C": a colleague asks to hand over a visitor or a call.
class TransferQuestionHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string sender = UserValue(f, 1);
        const std::string subject = UserValue(f, 2);
        const bool visitor = UserValue(f, 3) == "1";
        // The question names the asking colleague's contact, whose name the operator is shown
        // and whose login gets the answer: it must be the login the question came from.
        const std::string login = sender.empty()
                                      ? std::string()
                                      : GetRizerodsPort().GetRizerodProperty(sender, kOwnNetwork);
        if (login == "$" || !RelayedFrom(f, login)) {
            Log("A transfer question in the name of %s relayed from %s is ignored.", sender.c_str(),
                TextAt(f, 1).c_str());
            return 1;
        }
        if (Hooks().transferQuestion)
            Hooks().transferQuestion(sender, subject, visitor);
        else
            Log("A transfer question of %s could not be shown.", sender.c_str());
        return 1;
    }
};

// "ZTOP0022C": a colleague answered a transfer question.
class TransferAnswerHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string answering = UserValue(f, 1);
        const std::string subject = UserValue(f, 2);
        const bool visitor = UserValue(f, 3) == "1";
        const bool accepted = UserValue(f, 4) == "1";
        ChatsPort& chats = GetChatsPort();
        // Only the colleague we asked, on their own connection, answers our question, about a
        // visitor or a call: anyone else's "accepted" would move the chat or the call.
        if (FieldAt(f, 0) != kUserRelay ||
            !TransferQuestions::Instance().TakeAnswer(visitor ? subject : kCallTransferQuestion,
                                                      answering, FieldAt(f, 1))) {
            Log("A transfer answer about %s that was not asked of %s is ignored.", subject.c_str(),
                answering.c_str());
            return 1;
        }
        if (visitor && accepted) {
            VisitorsPort& visitors = GetVisitorsPort();
            if (!visitors.HasVisitor(subject))
                return 0;
            if (visitors.GetVisitorState(subject) != kVisitorChatting)
                return 1;
            const std::string networkId =
                GetRizerodsPort().GetRizerodProperty(answering, kOwnNetwork);
            if (SendServerCommand(CmdTransfer(networkId, subject))) {
                chats.OnTransferAnswer(subject, answering, true);
            } else {
                // The chat stays with this operator: they must not wait for a hand-over
                // that never went out.
                ShowSessionInfoPopup(std::make_unique<PopupHandler>(),
                                     FormatResString(kVisitorTransferNotSentText,
                                                     IsolateText(ContactName(answering))),
                                     LoadResString(kVisitorTransferTitle));
            }
        } else if (visitor) {
            ShowSessionInfoPopup(
                std::make_unique<PopupHandler>(),
                FormatResString(kVisitorTransferRefusedText, IsolateText(ContactName(answering))),
                LoadResString(kVisitorTransferTitle));
            chats.OnTransferAnswer(subject, answering, false);
        } else if (accepted) {
            if (Hooks().transferCall)
                Hooks().transferCall();
            else
                Log("Call transfer to %s is not available.", answering.c_str());
        } else {
            ShowSessionInfoPopup(
                std::make_unique<PopupHandler>(),
                FormatResString(kCallTransferRefusedText, IsolateText(ContactName(answering))),
                LoadResString(kCallTransferTitle));
        }
        return 1;
    }
};

void AddEntry(Messages& table, const char* code, int minArgs,
              std::unique_ptr<MessageHandler> handler)
{
    table.Add(std::make_unique<Message>(code, minArgs, std::move(handler), false));
}

// The three relay rows share one "ZTOP" table.
class RelayHandler final : public MessageHandler
{
public:
    int Handle(Fields& fields, ZentravoProtocol* protocol) override
    {
        static PassonHandler table;
        return table.Dispatch(fields, protocol);
    }
};

} // namespace

std::string SendFileAnswerText(const std::string& fileName, const std::string& answerCode)
{
    // The colleague's file name in its own direction island: a right-to-left override in it
    // stays inside the name.
    const std::string name = IsolateText(fileName);
    switch (ToAnswerCode(answerCode)) {
    case 0:
        return FormatResString(kSendRefusedText, name);
    case 1:
        return {};
    case 2:
        return FormatResString(kSendFailedText, name) + "\r\n" + LoadResString(kNotInContactsText);
    default:
        return FormatResString(kSendFailedText, name) + "\r\n" +
               LoadResString(kUnidentifiedErrorText);
    }
}

PassonHandler::PassonHandler()
{
    AddEntry(*this, "ZTOP0001C", 3, std::make_unique<InviteQuestionHandler>());
    AddEntry(*this, "ZTOP0001R", 3, std::make_unique<AckInviteHandler>());
    AddEntry(*this, "ZTOP0002C", 0, nullptr);
    AddEntry(*this, "ZTOP0003S", 2, std::make_unique<IsTypingHandler>());
    AddEntry(*this, "ZTOP0009C", 2, std::make_unique<UpdateXmlHandler>());
    AddEntry(*this, "ZTOP0010C", 4, std::make_unique<SendFileQuestionHandler>());
    AddEntry(*this, "ZTOP0011C", 4, std::make_unique<SendFileAnswerHandler>());
    AddEntry(*this, "ZTOP0015C", 5, std::make_unique<PluginCommandHandler>());
    AddEntry(*this, "ZTOP0016C", 4, std::make_unique<PluginCommandFailureHandler>());
    AddEntry(*this, "ZTOP0017C", 0, nullptr);
    AddEntry(*this, "ZTOP0018C", 4, std::make_unique<ObjectNotifyHandler>());
    AddEntry(*this, "ZTOP0019C", 0, nullptr);
    AddEntry(*this, "ZTOP0021C", 3, std::make_unique<TransferQuestionHandler>());
    AddEntry(*this, "ZTOP0022C", 4, std::make_unique<TransferAnswerHandler>());
}

PassonHandler::~PassonHandler() = default;

std::size_t PassonHandler::Unpack(Fields& fields)
{
    if (fields.size() >= 3) {
        std::string nested = fields[2];
        UnescapeWideField(nested);
        SplitFields(nested, '-', fields);
        return 3;
    }
    if (fields.size() == 2) {
        // A copy: appending to the list may move the field being split.
        const std::string nested = fields[1];
        SplitFields(nested, '-', fields);
        return 2;
    }
    return 0;
}

int PassonHandler::Dispatch(Fields& fields, ZentravoProtocol* protocol)
{
    if (!protocol)
        return 1;
    const std::size_t codeIndex = Unpack(fields);
    if (codeIndex == 0 || codeIndex >= fields.size())
        return 1;
    const Message* entry = FindByCode(fields[codeIndex]);
    if (!entry)
        return 1;
    return entry->Dispatch(fields, protocol) ? 1 : 0;
}

std::unique_ptr<MessageHandler> CreatePassonHandler(std::string_view handlerName)
{
    if (handlerName == "PassonUserHandler" || handlerName == "PassonGroupHandler" ||
        handlerName == "PassonLicenceHandler")
        return std::make_unique<RelayHandler>();
    return nullptr;
}

RelayHooks& GetRelayHooks()
{
    return Hooks();
}

} // namespace vexlo
