#pragma once

// Every command the program sends to the server, one class each: the constructor adds the
// code and the fields in wire order and nothing else. Build one, send it (on the main link
// through SendServerCommand) and drop it. Text arguments are escaped as fields; numbers
// travel in decimal; truth values as "1" or "0".
//
// The relayed commands ("VAZO0001P" to one operator, "VAZO0002P" to a group, "VAZO0003P"
// to the whole account) carry a nested operator-to-operator command ("ZTOP....") packed
// into their last field.

#include "server/command.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexlo {

// The server's code of an operator status: 5 (available) 0, 7 (away) 1, 10 (free for chat)
// 3, 11 (free for call) 4, 12 (invisible) 5, every other status (off-line 6 too) 2.
int GetWireStatus(int status);

// --- commands to the server -------------------------------------------------------------------

// "VAZO0001C": signs the operator in; status is the operator status (sent as its wire code).
class CmdLogin final : public Command
{
public:
    CmdLogin(int status, std::string_view login, std::string_view password,
             std::string_view clientVersion, std::string_view localAddress);
};

// "VAZO0003C"
class CmdInviteVisitor final : public Command
{
public:
    CmdInviteVisitor(std::string_view visitorId, std::string_view message);
};

// "VAZO0004C"
class CmdStopChat final : public Command
{
public:
    CmdStopChat(std::string_view visitorId, std::string_view message);
};

// "VAZO0009C": publishes the operator's own status; the caller passes "$" for an empty
// description.
class CmdUpdateOperatorInfo final : public Command
{
public:
    CmdUpdateOperatorInfo(int wireStatus, std::string_view description, bool callbackRight,
                          bool callbackAvailable);
};

// "VAZO0010C": a text said in a chat group.
class CmdSayToGroup final : public Command
{
public:
    CmdSayToGroup(std::string_view group, std::string_view text);
};

// "VAZO0010C": a moderated chat's question passed on to a group.
class CmdPassToGroup final : public Command
{
public:
    CmdPassToGroup(std::string_view first, std::string_view second, std::string_view third);
};

// "VAZO0011C": accepts a transferred visitor or call.
class CmdTransfer final : public Command
{
public:
    CmdTransfer(std::string_view firstId, std::string_view secondId);
};

// "VAZO0012C": a private text to another operator.
class CmdSendMsgOperator final : public Command
{
public:
    CmdSendMsgOperator(std::string_view recipient, std::string_view text, bool flag);
};

// "VAZO0013C": asks, on a data session, for a contact's picture; digest is the MD5 text of
// the cached picture or "0".
class CmdAvatar final : public Command
{
public:
    CmdAvatar(std::string_view contactId, std::string_view digest, std::string_view networkId);
};

// "VAZO0015C": members are ids joined by ";".
class CmdAttachToGroup final : public Command
{
public:
    CmdAttachToGroup(std::string_view group, std::string_view members, bool flag);
};

// "VAZO0016C"
class CmdDetachFromGrop final : public Command
{
public:
    CmdDetachFromGrop(std::string_view group, std::string_view member);
};

// "VAZO0023C"
class CmdBan final : public Command
{
public:
    CmdBan(std::string_view visitorId, std::string_view value);
};

// "VAZO0025C": creates a chat group (conference).
class CmdCreateGroup final : public Command
{
public:
    explicit CmdCreateGroup(std::string_view name);
};

// "VAZO0027C": asks, on a data session, for a file's content.
class CmdGetFile final : public Command
{
public:
    explicit CmdGetFile(std::string_view fileId);
};

// "VAZO0028C": asks for the version of a server-kept XML document.
class CmdReqXmlVersion final : public Command
{
public:
    explicit CmdReqXmlVersion(std::string_view fileName);
};

// "VAZO0029C": announces an upload on a data session; size in bytes (GetFileSize).
class CmdPutFile final : public Command
{
public:
    CmdPutFile(std::string_view name, std::int32_t size);
};

// "VAZO0030C": announces the upload of an XML document on a data session.
class CmdPutXmlFile final : public Command
{
public:
    CmdPutXmlFile(std::string_view name, std::int32_t size);
};

// "VAZO0031C": creates an operator account.
class CmdAddOperator final : public Command
{
public:
    CmdAddOperator(std::string_view first, std::string_view second, std::string_view third,
                   std::string_view fourth);
};

// "VAZO0032C": the first entry of a conversation held on another network; the last of the
// nine texts is the protocol name ("ZENTRAVO" for the own network).
class CmdCreateTalk final : public Command
{
public:
    CmdCreateTalk(std::int32_t talkNumber, const std::array<std::string_view, 9>& texts, bool flag);
};

// "VAZO0033C": a further entry of such a conversation.
class CmdAddTalk final : public Command
{
public:
    CmdAddTalk(std::int32_t talkNumber, std::string_view first, std::string_view second);
};

// "VAZO0034C"
class CmdCloseTalk final : public Command
{
public:
    explicit CmdCloseTalk(std::int32_t talkNumber);
};

// "VAZO0035C": signs a new data connection in.
class CmdDataSession final : public Command
{
public:
    CmdDataSession(std::string_view login, std::string_view password);
};

// "VAZO0039C": registers a web-panel ticket.
class CmdSetTicket final : public Command
{
public:
    explicit CmdSetTicket(std::string_view ticket);
};

// "VAZO0042C"
class CmdNewSupportChat final : public Command
{
public:
    CmdNewSupportChat(std::string_view first, std::string_view second);
};

// "VAZO0045C": saves a chat's transcript.
class CmdSaveChat final : public Command
{
public:
    explicit CmdSaveChat(std::string_view chatId);
};

// "VAZO0046C": subscribes to a contact's status.
class CmdAddNotify final : public Command
{
public:
    explicit CmdAddNotify(std::string_view contactId);
};

// "VAZO0047C"
class CmdRemoveNotify final : public Command
{
public:
    explicit CmdRemoveNotify(std::string_view contactId);
};

// "VAZO0048C": subscribes to a support-centre customer.
class CmdAddSupportNotify final : public Command
{
public:
    explicit CmdAddSupportNotify(std::string_view id);
};

// "VAZO0051C": opens a file-proxy session of an operator-to-operator transfer; the flag
// puts the text first.
class CmdCreateProxySession final : public Command
{
public:
    CmdCreateProxySession(bool order, std::string_view text);
};

// "VAZO0054C"
class CmdGetSupportList final : public Command
{
public:
    CmdGetSupportList();
};

// "VAZO0056C": number is 0 or 1.
class CmdPrivateChat final : public Command
{
public:
    CmdPrivateChat(std::string_view id, std::int32_t number);
};

// "VAZO0057C": the message goes without its LFs and carets (removed, not escaped).
class CmdPersonalInvite final : public Command
{
public:
    CmdPersonalInvite(std::string_view visitorId, std::string_view message);
};

// "VAZO0060C": a visitor's rights in a moderated chat.
class CmdSetUserRights final : public Command
{
public:
    CmdSetUserRights(std::string_view user, bool flag);
};

// "VAZO0061C"
class CmdGetModeratedChats final : public Command
{
public:
    CmdGetModeratedChats();
};

// "VAZO0063C": a callback request's status, six texts in order.
class CmdSetCallbackStatus final : public Command
{
public:
    explicit CmdSetCallbackStatus(const std::array<std::string_view, 6>& texts);
};

// "VAZO0065C"
class CmdJoinModerator final : public Command
{
public:
    explicit CmdJoinModerator(std::string_view chatId);
};

// "VAZO0067C"
class CmdStopModeratedChat final : public Command
{
public:
    CmdStopModeratedChat(std::string_view chatId, std::string_view reason);
};

// "VAZO0071C": asks for the visitor list.
class CmdGetVisitors final : public Command
{
public:
    CmdGetVisitors();
};

// "VAZO0072C": asks for the messages that arrived while off-line.
class CmdGetOfflineMsgs final : public Command
{
public:
    CmdGetOfflineMsgs();
};

// "VAZO0073C"
class CmdGetChatSession final : public Command
{
public:
    explicit CmdGetChatSession(std::string_view id);
};

// "VAZO0074C": asks for the callback requests.
class CmdGetCallbacks final : public Command
{
public:
    CmdGetCallbacks();
};

// "VAZO0078C": the gateway's 64-bit ticket, given as its two halves, low half first, and
// written as one unsigned decimal number.
class CmdSetProxyTicket final : public Command
{
public:
    CmdSetProxyTicket(std::uint32_t low, std::uint32_t high);
};

// "VAZO0080C": takes a waiting visitor.
class CmdTakeVisitor final : public Command
{
public:
    explicit CmdTakeVisitor(std::string_view visitorId);
};

// "VAZO0081C": transfers a visitor to a skill.
class CmdTransferToSkill final : public Command
{
public:
    CmdTransferToSkill(std::string_view firstId, std::string_view secondId);
};

// "VAZO0084C": calls a stored procedure; each argument that is present adds a field, in
// order, a missing one adds none.
class CmdExecProc final : public Command
{
public:
    CmdExecProc(std::string_view requestId, std::string_view procedure,
                std::optional<std::string_view> arg1 = {},
                std::optional<std::string_view> arg2 = {},
                std::optional<std::string_view> arg3 = {},
                std::optional<std::string_view> arg4 = {},
                std::optional<std::string_view> arg5 = {});
};

// "VAZO0086C": ends the login sequence.
class CmdLoginEnd final : public Command
{
public:
    CmdLoginEnd();
};

// "VAZO0087C"
class CmdGetConferences final : public Command
{
public:
    CmdGetConferences();
};

// "VAZO0095C"
class CmdSetConferenceName final : public Command
{
public:
    CmdSetConferenceName(std::string_view conferenceId, std::string_view name);
};

// "VAZO0098C"
class CmdGetConferenceHistory final : public Command
{
public:
    CmdGetConferenceHistory(std::string_view first, std::string_view second,
                            std::string_view third);
};

// "VAZO1001C": asks for the Windows-domain sign-in target.
class CmdGetLDAPCredentials final : public Command
{
public:
    CmdGetLDAPCredentials();
};

// --- relayed operator-to-operator commands ----------------------------------------------------

// "VAZO0001P" with "ZTOP0010C": a file offered to the target; size in bytes.
class CmdSendFileQuestion final : public Command
{
public:
    CmdSendFileQuestion(std::string_view target, std::string_view transferId,
                        std::string_view ownId, std::string_view fileName, std::int64_t size);
};

// "VAZO0001P" with "ZTOP0011C": the answer to a file offer.
class CmdSendFileAnswer final : public Command
{
public:
    CmdSendFileAnswer(std::string_view target, std::string_view fileName,
                      std::string_view transferId, std::int32_t answerCode);
};

// "VAZO0001P" with "ZTOP0016C": a plug-in command was not carried out (failure code 1: the
// plug-in did not handle it, 2: no such plug-in).
class CmdPluginCommandFailure final : public Command
{
public:
    CmdPluginCommandFailure(std::string_view target, std::string_view ownLoginId,
                            std::string_view pluginName, std::int32_t commandNumber,
                            std::int32_t failureCode);
};

// "VAZO0001P" with "ZTOP0017C": the reason of a ban.
class CmdBanReason final : public Command
{
public:
    CmdBanReason(std::string_view target, std::string_view reason);
};

// "VAZO0001P" with "ZTOP0018C": the target's private data about a contact changed.
class CmdObjectPrivateNotify final : public Command
{
public:
    CmdObjectPrivateNotify(std::string_view target, std::string_view ownId,
                           std::string_view contactId);
};

// "VAZO0001P" with "ZTOP0019C": a video offer for a plug-in.
class CmdVisitorVideo final : public Command
{
public:
    CmdVisitorVideo(std::string_view target, const std::array<std::string_view, 4>& texts);
};

// "VAZO0001P" with "ZTOP0002C": a desktop-sharing offer for a plug-in.
class CmdVisitorDesktop final : public Command
{
public:
    CmdVisitorDesktop(std::string_view target, const std::array<std::string_view, 3>& texts);
};

// "VAZO0001P" with "ZTOP0021C": asks the target to take over a visitor (visitor set) or a
// call.
class CmdTransferQuestion final : public Command
{
public:
    CmdTransferQuestion(std::string_view target, std::string_view ownContactId,
                        std::string_view objectId, bool visitor);
};

// "VAZO0001P" with "ZTOP0022C": the answer to such a question.
class CmdTransferAnswer final : public Command
{
public:
    CmdTransferAnswer(std::string_view target, std::string_view ownContactId,
                      std::string_view objectId, bool visitor, bool accepted);
};

// "VAZO0002P" with "ZTOP0003S": the operator is typing (or stopped) in a group chat.
class CmdIsTyping final : public Command
{
public:
    CmdIsTyping(std::string_view group, std::string_view ownId, bool typing);
};

// "VAZO0003P" with "ZTOP0018C": a shared object of the account changed (kinds "rizerod",
// "property", "roles", "acl", "calendar"; actions "new", "update", "delete"). An empty
// object id or value travels as "$".
class CmdObjectNotify final : public Command
{
public:
    CmdObjectNotify(std::string_view ownId, std::string_view objectId, std::string_view kind,
                    std::string_view action, std::string_view value);
};

// "VAZO0003P" with "ZTOP0009C": a server-kept XML document changed.
class CmdUpdateXml final : public Command
{
public:
    CmdUpdateXml(std::string_view ownLoginId, std::string_view documentName);
};

// "ZTOP0015C", a command for a plug-in of another operator's program, relayed by kind: 0 to
// one operator ("VAZO0001P"), 1 to a group ("VAZO0002P"), 2 to the account ("VAZO0003P",
// no target field).
class CmdPluginCommand final : public Command
{
public:
    CmdPluginCommand(int kind, std::string_view target, std::string_view ownLoginId,
                     std::string_view pluginName, std::int32_t number, std::string_view first,
                     std::string_view second);
};

} // namespace vexlo
